#pragma once
// Where the transfer programs find their settings and logins: the user's configuration
// folder, never a shared table. Logins live in a netrc file that only its owner may read.
#include <optional>
#include <string>
#include <string_view>

namespace tamrel::transfer {

// $TAMREL_CONFIG_DIR, else $XDG_CONFIG_HOME/tamrel, else ~/.config/tamrel (on Windows
// %APPDATA%/tamrel). Ends with '/'.
std::string ConfigFolder();

struct Settings {
  std::string caFile;  // the certificates the server's must chain to; empty: the system's
  long connectTimeoutSeconds = 20;
  long idleTimeoutSeconds = 60;  // a transfer that moves no byte for this long is broken
};

// Reads "transfer.conf" of the folder: "key=value" lines ("cafile", "connect_timeout",
// "idle_timeout"), '#' starts a comment; a relative "cafile" is taken from the folder. A
// missing file gives the defaults. False with
// *error (Russian) on a line it does not understand or a CA file that does not exist.
bool LoadSettings(const std::string& folder, Settings* settings, std::string* error);

struct Login {
  std::string user;
  std::string password;
};

// The login for host from a netrc text ("machine", "login", "password", "default";
// "account" and "macdef" are skipped; tokens may be double-quoted).
std::optional<Login> FindLogin(std::string_view netrcText, std::string_view host);

// The login for host from "netrc" in the folder. The file must be readable by its owner
// only (mode 0600). nullopt with *error (Russian, never the password) otherwise.
std::optional<Login> LoadLogin(const std::string& folder, std::string_view host, std::string* error);

}  // namespace tamrel::transfer

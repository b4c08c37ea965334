#pragma once
// The one FTP client of the transfer programs, on libcurl: FTP with explicit TLS on the
// control and the data connection, the server's certificate verified. Files go up and
// come down under a ".part" name and are renamed only when complete and of full size.
#include <memory>
#include <string>
#include <vector>

#include "transfer/config.h"

namespace tamrel::transfer {

enum class Outcome {
  Ok,
  NoConnection,  // the server could not be reached (address, port, network, time-out)
  NotTrusted,    // no TLS, or its certificate does not verify
  LoginRefused,
  NotFound,      // the remote file or folder does not exist
  Failed,        // the transfer itself failed or was refused, or broke off midway
  LocalFailed,   // the local file could not be read or written
  Stopped,       // the program was asked to end (SIGTERM) and gave up the transfer
  TooLarge,      // the remote file is larger than the download's bound (not taken, or stopped at it)
  NoSpace,       // the local disk has no room for the file (not taken, or stopped where it was full)
  Taken,         // another entry stands under the download's name: kept as it is, the download not placed
  AlreadyThere,  // the very bytes fetched stand under the download's name already: nothing placed
};

// The programs end cleanly when their caller stops them: SIGTERM only marks the request,
// and the transfer under way gives up at its next progress call (within about a second).
void StopOnTerminate();
bool StopRequested();

struct Status {
  Status() = default;
  Status(Outcome o, std::string m, std::string c = {}) : outcome(o), message(std::move(m)), cause(std::move(c)) {}
  Outcome outcome = Outcome::Ok;
  std::string message;  // Russian, for the log; never holds the password
  std::string cause;    // the cause in the user's words when it says more than the outcome
  bool ok() const { return outcome == Outcome::Ok; }
};

struct Server {
  std::string host;
  int port = 21;
  std::string folder;  // remote folder relative to the login's home, '/' separated; may be empty
  Login login;
  Settings settings;
  long long maxDownloadBytes = 1LL << 31;
};

// Left free on the disk beyond a downloaded file.
inline constexpr long long kDownloadReserveBytes = 16LL << 20;

// A host name or an IPv4 address (letters, digits, '.', '-'), or an IPv6 address in brackets.
bool IsValidHost(const std::string& host);
// 1..65535 written in digits only; 0 otherwise.
int ParsePort(const std::string& text);
// The remote folder made relative and '/' separated ("\\" and trailing separators taken
// away); false for "..", control characters or other unsafe parts.
bool NormalizeRemoteFolder(const std::string& folder, std::string* out);
// A remote name that may be used as it is: a bare name without control characters.
bool IsSafeRemoteName(const std::string& name);

class FtpsClient {
 public:
  explicit FtpsClient(Server server);
  ~FtpsClient();
  FtpsClient(const FtpsClient&) = delete;
  FtpsClient& operator=(const FtpsClient&) = delete;

  // The names in the server folder (a short listing).
  Status List(std::vector<std::string>* names);
  // Sends the local file as remoteName: to remoteName + ".part", then renamed, then its size
  // on the server compared with the local size.
  Status Upload(const std::string& localPath, const std::string& remoteName);
  // Fetches remoteName into localPath: to a marked name beside it, its size compared with the
  // server's, then renamed to localPath only where no entry of that spelling stands (Taken, or
  // AlreadyThere when it holds the same bytes; a disk blind to letter case refuses every
  // spelling): nothing standing there is ever replaced. At most maxBytes (-1: the server's bound) are
  // taken: a larger file is refused by the size the server gives before a byte comes, and the
  // transfer stops the moment it passes the bound. The disk must have room for the file
  // first: its size (or the bound, when boundIsSize says the bound is its size) with some
  // left over; a file of unknown size is stopped where the disk would fill. *written: the
  // bytes of the file fetched.
  Status Download(const std::string& remoteName, const std::string& localPath, long long maxBytes = -1,
                  bool boundIsSize = false, long long* written = nullptr);
  // Erases a remote file.
  Status Remove(const std::string& remoteName);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamrel::transfer

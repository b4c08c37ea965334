#pragma once
// The transfer programs (app/halvit.cpp, morvit.cpp, pulvar.cpp) as functions over their
// argument lists. Each writes its log afresh in the current folder (the program folder its
// caller starts it from), ends it with "ExitCode=N" and returns N for the exit status.
#include <functional>
#include <string>
#include <vector>

namespace tamrel::transfer {

// Halvit FILE_NAME FILE_FOLDER SERVER_FOLDER SERVER_ADDRESS PORT — uploads one file.
// Log "FTPReportSender.log". 0 sent; 1 the file to send not found or unreadable; 2 no
// connection (also login refused, certificate not trusted, no login in the netrc);
// 3 the transfer failed or was refused; 9 wrong arguments.
int RunHalvit(const std::vector<std::string>& args);

// Morvit IMPORT_FOLDER SERVER_FOLDER SERVER_ADDRESS PORT — fetches every report archive
// of the server folder (a bare name: "A", "B" or "K", seven digits not all zero, an
// optional extension) into the import folder and erases it on the server once its copy is
// complete. Any other name is left alone; an unsafe one ("../x", "/x") is logged. An archive
// whose name (in its spelling) stands in the import folder already is left on the server and
// logged as "Архив оставлен на сервере: NAME — …", nothing there replaced (when it holds the same
// bytes the server's copy is erased).
// Log "FTPReportReceiver.log". 0 fetched (also when there was none); 1 the server folder
// does not exist; 2 as for Halvit; 3 a transfer or a local write failed; 9 wrong arguments.
int RunMorvit(const std::vector<std::string>& args);

// Pulvar DOWNLOAD_FOLDER SERVER_FOLDER SERVER_ADDRESS PORT [INN [NAME...]] — fetches the
// newest update archive of the server folder ("O" and seven digits, a number above 0,
// ".zip" in any case; the greatest number wins) with its manifest and signature
// ("O0000001.manifest", "O0000001.sig", letter case aside).
// Log "PulvarReport.log". 0 done; 1 no update (or no such folder) on the server; 2 no
// connection; 3 login refused or certificate not trusted; 4 broken midway, no room on the
// disk or a local write failed (nothing of the set is left behind); 5 the update is not
// signed or its signature does not verify (its archive is not fetched); 9 wrong arguments.
//
// The manifest and the signature come first and are judged (signedSize, given by the program
// that holds the key: the archive's size by the manifest, -1 when they do not verify); only
// a signed archive is fetched, bounded by that size. A larger archive is not fetched; a server
// that sends more than it announced is stopped at the bound (code 4, the cause in the log).
// Every file must fit on the disk of the download folder before a byte of it is written.
// An update judged by its manifest before its archive: 6 the installed update (given as a last
// argument "--installed=<archive name>") is newer, 7 it is this one (the manifest and the
// signature are kept, so the program can ask whether to fetch it again). A signed size above
// kMaxUpdateArchiveBytes is refused before the archive (code 4, "больше допустимого").
struct SignedUpdate {
  long long size = -1;  // -1: the manifest and signature do not verify
  long version = 0;
};
using SignedSize = std::function<SignedUpdate(const std::string& archiveName, const std::string& manifestPath,
                                              const std::string& signaturePath)>;
int RunPulvar(const std::vector<std::string>& args, const SignedSize& signedSize = {});
// The manifest and the signature are small texts.
inline constexpr long long kMaxManifestBytes = 4LL << 20;
inline constexpr long long kMaxSignatureBytes = 4LL << 10;
// An update archive holds the program and its blanks, far below this; a manifest declaring more
// is refused as too large rather than fetched and found wrong.
inline constexpr long long kMaxUpdateArchiveBytes = 2LL << 30;
inline const std::string kInstalledArgument = "--installed=";
inline constexpr int kOlderUpdate = 6;
inline constexpr int kInstalledUpdate = 7;

// Names the programs take.
bool IsReportArchiveName(const std::string& name);
// The number of an update archive's name, 0 when the name is not one.
long UpdateArchiveNumber(const std::string& name);

}  // namespace tamrel::transfer

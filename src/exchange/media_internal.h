#pragma once
// The media exchange's parts shared between its files: the messages, and the record a receive
// keeps while it writes an institution's forms. Only exchange/media_*.cpp include it.
#include <cstddef>
#include <string>

#include "platform/gui/ui_port.h"

namespace tamrel::exchange::media_internal {

inline constexpr const char* kCR = "\r";

inline void Say(const std::string& text, const std::string& title = "") { gui::Ui().Message(text, title); }

std::string ReceiveRecordPath(const std::string& folderName);

// The record reaches the disk with its folder entry, so a power cut cannot take back a record
// written, nor bring back one removed.
// at: the form the run takes next ("<name>\t<file>"), which a kill may leave received or not.
bool WriteReceiveRecord(const std::string& path, const std::string& token, const std::string& org, std::size_t forms,
                        std::size_t done, const std::string& started, const std::string& at,
                        std::string* error = nullptr);

// The temporaries a kill left of a receive record's rewrite (".PRIEM-D1.RUN.tamrel-<token>"),
// removed by whoever holds the institution; a user's "PRIEM-D1.RUN.backup" is no temporary.
void EraseRecordTemporaries(const std::string& root, const std::string& recordName);

void EraseReceiveRecord(const std::string& path);

// What a kill at a form's replacement or its making from the blank left beside it
// (".F39263.DBF.tamrel-<token>"): a full copy the rename never placed. Removed by whoever holds
// the institution, at the start or at its next receive; only the receive's own marked names go,
// never a user's copy of a form ("F1263.DBF.backup", "F1263.DBF.2026Q3").
void EraseFormTemporaries(const std::string& formsFolder);

// Tells a cut-off receive's record and removes it; the caller holds the institution.
void TellCutOffReceive(const std::string& path, const std::string& folderName);

}  // namespace tamrel::exchange::media_internal

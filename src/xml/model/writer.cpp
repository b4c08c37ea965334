/*
 * Turns an element tree into XML text and puts it in a file. WriteDocument settles the path, has
 * one of two recursive layout functions build the text from the leaves up, refuses it if it holds
 * a character the file cannot carry, then passes the bytes to WriteExportFile. The lNotEmpty flags
 * are only read here, so any marking of the tree has to come before the write. Two pieces of state
 * outlive a call: the register's namespace text and a per-thread switch that forbids replacing an
 * existing file.
 */
#include "xml/model/writer.h"

#include <cstdio>

#include "platform/gui/ui_port.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"

namespace tamrel::xml {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kTitle = "XML: ошибка";
const std::string kIgnored = "ИнфНеВз";
const std::string kRegisterRoot = "ns2:annualBalanceF0503737";

std::string& Namespaces() {
  // Placeholders until the register export gives its own values.
  static std::string ns =
      " xsi:schemaLocation=\"urn:register:external external.xsd\""
      " xmlns=\"urn:register:types\""
      " xmlns:ns2=\"urn:register:external\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:ns3=\"urn:register:fk\"";
  return ns;
}

// Every CR LF CR LF becomes CR LF, in one pass over occurrences that do not overlap.
void CollapseBlankLines(std::string& r) {
  if (r.find("\r\n\r\n") == std::string::npos) return;
  std::string out;
  out.reserve(r.size());
  std::size_t i = 0;
  while (i < r.size()) {
    // Four bytes are consumed for two written, and the result is not scanned again: three line
    // ends in a row come out as two, four also as two.
    if (r.compare(i, 4, "\r\n\r\n") == 0) {
      out += kCrLf;
      i += 4;
    } else {
      out += r[i++];
    }
  }
  r.swap(out);
}

// Drops one line end, the one after the last child; the parent's closing tag brings its own.
void RemoveLastLineEnd(std::string& c) {
  if (c.size() >= 2 && c.compare(c.size() - 2, 2, kCrLf) == 0) c.resize(c.size() - 2);
}

std::string Escape(std::string_view v, bool attribute) {
  std::string out;
  out.reserve(v.size());
  for (char ch : v) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      // An XML parser turns a raw CR LF into LF, so CR is written as a reference to survive
      // reading. This also keeps line ends inside values out of reach of CollapseBlankLines.
      case '\r': out += "&#13;"; break;
      // Parsers replace a raw line feed or tab in an attribute with a blank; in element text both
      // are kept, so there they stay as they are.
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out += ch;
    }
  }
  return out;
}

bool WriteDocument(MyXML& doc, std::string_view cDir, std::string* textOut, bool gov) {
  // A given path is stored in the document even if the write then fails, and serves later calls
  // that pass none.
  if (!IsWhitespaceOnly(cDir)) doc.cDirXML = std::string(cDir);
  if (IsWhitespaceOnly(doc.cDirXML)) {
    gui::Ui().Message("Не указана директория сохранения файла.Невозможно сохранить XML-документ.",
                      std::string(kTitle));
    return false;
  }
  if (gov) doc.oProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  std::string text = doc.oProlog + std::string(kCrLf) +
                     (gov ? MakeTXTfileXMLGOV("", *doc.oRoot, "") : MakeTXTfileXML("", *doc.oRoot, ""));
  // Handed over before the checks, so the caller gets the text even when the file is refused.
  if (textOut) *textOut = text;
  if (const std::string bad = UnwritableCharacter(text, !gov); !bad.empty()) {
    gui::Ui().Message(bad + "\rФайл не записан: " + doc.cDirXML, std::string(kTitle));
    return false;
  }
  std::string bytes;
  if (gov) {
    bytes = std::move(text);
  } else {
    text::Encode(text, text::CodePage::CP1251, bytes);
  }
  std::string error;
  if (!WriteExportFile(doc.cDirXML, bytes, &error)) {
    gui::Ui().Message("Не удалось записать файл XML:\r" + doc.cDirXML + "\r" + error, std::string(kTitle));
    return false;
  }
  return true;
}

}  // namespace

namespace {
// Per thread, so a scope opened on one thread does not change how another writes.
thread_local bool g_newExportFile = false;
}

// The earlier value is saved before it is overwritten, so scopes can be nested and each restores
// what it found.
NewExportFileScope::NewExportFileScope(bool on) : before_(g_newExportFile) { g_newExportFile = on; }
NewExportFileScope::~NewExportFileScope() { g_newExportFile = before_; }

bool WriteExportFile(const std::string& path, std::string_view bytes, std::string* error) {
  os::SweepDeadSafeWritesOf(path);
  if (!g_newExportFile) return os::WriteFileSafe(path, bytes, error);
  bool taken = false;
  if (os::WriteNewFileSafe(path, bytes, &taken, error)) return true;
  // Only a name already taken gets this wording; for other failures the error is left as
  // WriteNewFileSafe set it.
  if (taken && error)
    *error = "Файл с этим именем тем временем записала другая выгрузка (начатая в ту же секунду); этот файл не "
             "записан, ее файл не изменен. Выгрузите отчет еще раз.";
  return false;
}

std::string EscapeAttribute(std::string_view value) { return Escape(value, true); }
std::string EscapeText(std::string_view value) { return Escape(value, false); }

const std::string& RegisterNamespaces() { return Namespaces(); }
void SetRegisterNamespaces(std::string declarations) { Namespaces() = std::move(declarations); }

std::string MakeTXTattr(const MyXMLElement& objXML) {
  std::string r;
  for (const auto& a : objXML.aAttributs) {
    // A required attribute with no value is still written, as name="".
    if (a->lNotEmpty || a->lRequired) {
      r += ' ';
      r += a->oName;
      r += "=\"";
      r += EscapeAttribute(a->oValue);
      r += '"';
    }
  }
  return r;
}

std::string MakeTXTfileXML(const std::string& cRes, MyXMLElement& e, const std::string& cTab) {
  std::string c;
  const std::string childTab = cTab + "\t";
  for (auto& k : e.aElements) {
    if (k->oName == kIgnored) continue;
    c += MakeTXTfileXML(cRes, *k, childTab);
    // Added even when the child gave empty text, so skipped children leave blank lines for
    // CollapseBlankLines.
    c += kCrLf;
  }
  RemoveLastLineEnd(c);
  std::string r;
  if (e.aElements.empty()) {
    // The value is written only for a required leaf without attributes, marked or not. Another
    // leaf that is written becomes a self-closing tag with its attributes.
    if (e.aAttributs.empty() && e.nMinOccurs >= 1) {
      r = cTab + "<" + e.oName + ">" + EscapeText(e.oValue) + "</" + e.oName + ">";
    } else if (e.lNotEmpty || e.nMinOccurs >= 1) {
      r = cTab + "<" + e.oName + MakeTXTattr(e) + " />";
    } else {
      r = cRes;
    }
  } else if (e.lNotEmpty || e.nMinOccurs >= 1) {
    r = cTab + "<" + e.oName + MakeTXTattr(e) + " >" + std::string(kCrLf) + c + std::string(kCrLf) + cTab + "</" +
        e.oName + ">";
  } else {
    // The children's text in c is dropped with the element, even if some of them are marked.
    r = cRes;
  }
  // Runs at each level, so what one pass leaves is reduced again by the parent's.
  CollapseBlankLines(r);
  return r;
}

std::string MakeTXTfileXMLGOV(const std::string& cRes, MyXMLElement& e, const std::string& cTab) {
  // The new names no longer match these tests, so writing the same tree again adds no second
  // prefix. The renaming has to precede the comparison with kRegisterRoot below.
  if (e.oName == "annualBalanceF0503737") {
    e.oName = kRegisterRoot;
  } else if (e.oName == "body") {
    e.oName = "ns2:body";
  } else if (e.oName == "position") {
    e.oName = "ns2:position";
  }
  std::string c;
  const std::string childTab = cTab + "\t";
  for (auto& k : e.aElements) {
    c += MakeTXTfileXMLGOV(cRes, *k, childTab);
    c += kCrLf;
  }
  RemoveLastLineEnd(c);
  std::string r;
  if (e.aElements.empty()) {
    // Here the value alone decides: a leaf with a blank value is left out even if it is required
    // or has filled attributes.
    r = IsWhitespaceOnly(e.oValue)
            ? cRes
            : cTab + "<" + e.oName + MakeTXTattr(e) + ">" + EscapeText(e.oValue) + "</" + e.oName + ">";
  } else if (e.lNotEmpty || e.nMinOccurs >= 1) {
    const std::string ns = e.oName == kRegisterRoot ? RegisterNamespaces() : std::string();
    r = cTab + "<" + e.oName + ns + MakeTXTattr(e) + " >" + std::string(kCrLf) + c + std::string(kCrLf) + cTab +
        "</" + e.oName + ">";
  } else {
    r = cRes;
  }
  CollapseBlankLines(r);
  return r;
}

std::string UnwritableCharacter(std::string_view text, bool cp1251) {
  std::size_t line = 1, lineStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++line;
      lineStart = ++i;
      continue;
    }
    if (b < 0x80 && (b >= 0x20 || b == '\t' || b == '\r')) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    const std::size_t len = text::ByteOffset(text.substr(at), 1);
    // At least one byte is taken, so the scan moves on even if no character length is found.
    const std::string_view chText = text.substr(at, len == 0 ? 1 : len);
    i = at + chText.size();
    const char32_t ch = text::ToU32(chText).front();
    if (ch == '\n') {
      ++line;
      lineStart = i;
      continue;
    }
    const bool control = ch < 0x20 && ch != '\t' && ch != '\r';
    // U+FFFD stands for bytes that did not decode, unless the text really holds that character,
    // whose UTF-8 form is EF BF BD.
    const bool invalid = ch == 0xFFFD && chText != "\xEF\xBF\xBD";
    const bool missing = cp1251 && ch >= 0x80 && text::To1251(ch) < 0;
    if (!control && !invalid && !missing) continue;
    // Lines end in CR LF, so the excerpt stops at CR; the last line has none and runs to the end.
    std::size_t lineEnd = text.find('\r', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string excerpt(text.substr(lineStart, lineEnd - lineStart));
    while (!excerpt.empty() && excerpt.front() == '\t') excerpt.erase(0, 1);
    // Cut by characters, not bytes, so a multi-byte letter is not split.
    if (text::CharLength(excerpt) > 120) excerpt = text::CharSubstr(excerpt, 0, 120) + "…";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    std::string what = control || invalid ? std::string("Недопустимый в XML символ (") + code + ")"
                                          : "Символ «" + std::string(chText) + "» (" + code +
                                                ") нельзя записать в кодировке windows-1251";
    return what + " в строке " + std::to_string(line) + " документа XML:\r" + excerpt;
  }
  return {};
}

bool MyXML::WriteXML(std::string_view cDir, std::string* text) { return WriteDocument(*this, cDir, text, false); }

bool MyXML::WriteXMLGOV(std::string_view cDir, std::string* text) { return WriteDocument(*this, cDir, text, true); }

}  // namespace tamrel::xml

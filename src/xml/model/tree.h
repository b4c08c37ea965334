#pragma once
// The in-memory XML document: MyXML (declaration, root, schema and output paths),
// MyXMLElement (attributes, children, value and the schema's occurrence rules) and
// MyXMLAttribute. Texts are UTF-8; the writer encodes them at the edge.
//
// Children and attributes are owned by their element through unique_ptr, so a raw pointer
// or reference to a node stays valid while siblings are inserted or deleted. Setters
// return the receiver; positions count from 1.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::xml {

// Empty or made of blanks, tabs, CR and LF only.
bool IsWhitespaceOnly(std::string_view s);

class MyXMLAttribute {
 public:
  explicit MyXMLAttribute(std::string cName = {}, std::string oVal = {}, bool lReq = false);

  MyXMLAttribute& SetValue(std::string oVal);
  MyXMLAttribute& SetReq(bool lReq);
  std::unique_ptr<MyXMLAttribute> Clone() const;

  std::string oName;
  std::string oValue;
  bool lRequired = false;
  bool lNotEmpty = false;
};

class MyXMLElement {
 public:
  explicit MyXMLElement(std::string cName = {}, std::string oVal = {}, bool lReq = false);

  MyXMLElement& SetName(std::string cName);
  MyXMLElement& SetValue(std::string oVal);
  // lRequired := nMinOccurs >= 1; the argument does not decide.
  MyXMLElement& SetReq(bool lReq);
  MyXMLElement& AddElement(std::unique_ptr<MyXMLElement> aNewElement);
  // The child becomes the nPos-th (positions outside 1..Count()+1 are clamped to them).
  MyXMLElement& InsertElement(std::unique_ptr<MyXMLElement> aNewElement, int nPos);
  // Positions outside 1..Count() are ignored.
  MyXMLElement& DeleteElement(int i);
  int Count() const { return static_cast<int>(aElements.size()); }
  MyXMLElement& AddAtt(std::string cName, std::string oVal = {}, bool lReq = false);
  MyXMLElement& AddFullAtt(std::unique_ptr<MyXMLAttribute> aNewAtt);
  MyXMLElement& DeleteAtt(int i);
  int CountAtt() const { return static_cast<int>(aAttributs.size()); }
  MyXMLElement& SetMaxOccurs(bool lOccurs);
  MyXMLElement& SetNumMaxOccurs(int nOccurs);
  MyXMLElement& SetNumMinOccurs(int nOccurs);
  MyXMLElement& SetBaseType(std::string cType);
  // A copy of the structure without the data (names, order, attributes' lRequired, the
  // children's lMaxOccurs); every copied element is required with occurrences 1.
  std::unique_ptr<MyXMLElement> Clone() const;

  // 1-based access for the fillers.
  MyXMLElement& Element(int i) { return *aElements.at(static_cast<std::size_t>(i - 1)); }
  MyXMLAttribute& Attribute(int i) { return *aAttributs.at(static_cast<std::size_t>(i - 1)); }
  // The first attribute of that name, or nullptr.
  MyXMLAttribute* FindAtt(std::string_view name);

  std::vector<std::unique_ptr<MyXMLAttribute>> aAttributs;
  std::vector<std::unique_ptr<MyXMLElement>> aElements;
  std::string oName;
  std::string oValue;
  bool lRequired = false;
  bool lNotEmpty = false;
  bool lMaxOccurs = false;
  int nMaxOccurs = 1;
  int nMinOccurs = 1;
  std::optional<std::string> oBaseType;
};

class MyXML {
 public:
  explicit MyXML(std::string cDir = {});

  // Reads the schema (cDir, or cDirShema when cDir is whitespace-only) into oRoot.
  // False, after a message titled "XML: ошибка", when there is no path, no file, a file
  // that cannot be read, a type nested in itself, or a schema cut by the reader's limits.
  bool LoadXMLShema(std::string_view cDir = {});
  // The same for a schema with derived types (the public register's).
  bool LoadXMLShemaGOV(std::string_view cDir = {});
  // Marks lNotEmpty through the tree (tax-service and public-register variants).
  MyXML& CheckEmpty();
  MyXML& CheckEmptyGOV();
  // Writes the tax-service file (windows-1251) / the public-register file (UTF-8) to cDir,
  // or to cDirXML when cDir is whitespace-only: a temporary file renamed over the target.
  // False, after a message, when no path is known, a character cannot be written, or the
  // file cannot be written. *text receives the document text as built (UTF-8).
  bool WriteXML(std::string_view cDir = {}, std::string* text = nullptr);
  bool WriteXMLGOV(std::string_view cDir = {}, std::string* text = nullptr);

  std::string oProlog = "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>";
  std::unique_ptr<MyXMLElement> oRoot = std::make_unique<MyXMLElement>();
  std::string cDirXML;
  std::string cDirShema;
  std::string cNameFileXML;
};

}  // namespace tamrel::xml

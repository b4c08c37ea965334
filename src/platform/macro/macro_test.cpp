#include "platform/macro/macro.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"
#include <pthread.h>

#include <functional>
#include <cmath>
#include <cstdlib>
#include <new>
#include <map>
#include <optional>

#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/functions.h"

// Every allocation of the test binary is counted, to prove the evaluation's hot path free of them.
namespace {
std::size_t g_allocations = 0;
}
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tamrel::macro {
namespace {

// Work areas in miniature: the current area and one under the alias OTHET.
class FakeFields : public FieldSource {
 public:
  std::map<std::string, Value> current;  // upper-case names
  std::map<std::string, Value> othet;
  bool atEof = false;

  bool ReadField(std::string_view alias, std::string_view name, Value& out) override {
    const std::map<std::string, Value>* area = &current;
    if (!alias.empty()) {
      if (UpperName(alias) != "OTHET") return false;
      area = &othet;
    }
    auto it = area->find(UpperName(name));
    if (it == area->end()) return false;
    if (atEof) {
      // The phantom record: blank of the field's type.
      const Value& v = it->second;
      out = v.IsNum() ? Value(0.0) : v.IsLogical() ? Value(false) : v.IsDate() ? Value(Date()) : Value("");
    } else {
      out = it->second;
    }
    return true;
  }
};

class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars.DeclarePublic("A1", Value(-10));
    vars.DeclarePublic("A2", Value(4));
    vars.DeclarePublic("A3", Value(2.5));
    vars.DeclarePublic("S", Value("AB "));
    vars.DeclarePublic("KOD", Value(7));
    vars.DeclarePublic("X", Value(1));
    fields.current["KOD"] = Value("field");
    fields.current["N1"] = Value::Number(123.45, 15, 2);
    fields.othet["N1"] = Value::Number(5, 15, 2);
    fields.othet["KODSTR"] = Value("010");
  }
  MemVars vars;
  FakeFields fields;
  Evaluator eval{vars, &fields};
};

// Expected: "N:<number>", "C:<text>", "L:T"/"L:F", or "E:syntax"/"E:name"/"E:type".
std::string Show(const Result& r) {
  if (!r.ok()) {
    switch (r.error().kind) {
      case Error::Kind::Syntax: return "E:syntax";
      case Error::Kind::UnknownName: return "E:name";
      case Error::Kind::TypeMismatch: return "E:type";
    }
  }
  const Value& v = r.value();
  if (v.IsNum()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "N:%.10g", v.num());
    return buf;
  }
  if (v.IsChar()) return "C:" + v.str();
  if (v.IsLogical()) return v.logical() ? "L:T" : "L:F";
  return std::string("?") + v.TypeLetter();
}

TEST_F(MacroTest, ExpressionTable) {
  const std::pair<const char*, const char*> cases[] = {
      // numbers and precedence
      {"12", "N:12"}, {"12.5", "N:12.5"}, {".5", "N:0.5"}, {"1+2*3", "N:7"}, {"(1+2)*3", "N:9"},
      {"10-4-3", "N:3"}, {"12/4*3", "N:9"}, {"7%3", "N:1"}, {"2**3", "N:8"}, {"2^3^2", "N:64"},
      {"-2^2", "N:4"}, {"2^-1", "N:0.5"}, {"-A1", "N:10"}, {"+A2", "N:4"}, {"A1+A2*A3", "N:0"},
      {"a1 + A2", "N:-6"},
      // relations and logic
      {"1+2=3", "L:T"}, {"1<2=.T.", "L:T"}, {"A1<-5", "L:T"}, {"A1<>-10", "L:F"}, {"A2#4", "L:F"},
      {"A2!=5", "L:T"}, {"A2>=4 .AND. A2<=4", "L:T"}, {".NOT. 1>2", "L:T"}, {"!.F.", "L:T"},
      {".T. .OR. .F. .AND. .F.", "L:T"}, {"(.T. .OR. .F.) .and. .F.", "L:F"},
      {"A2=4.AND.A3=2.5", "L:T"}, {".t. == .T.", "L:T"}, {".F. < .T.", "L:T"},
      // division and remainder by zero
      {"5/0", "N:0"}, {"5%0", "N:0"}, {"A2/(A2-A2)+1", "N:1"},
      // texts: non-exact =, exact ==
      {"\"ABC\"=\"AB\"", "L:T"}, {"\"AB\"=\"ABC\"", "L:F"}, {"\"ABC\"=\"\"", "L:T"},
      {"\"ABC\"==\"AB\"", "L:F"}, {"S==\"AB\"", "L:F"}, {"S=\"AB\"", "L:T"}, {"\"ABC\"!=\"AB\"", "L:F"},
      {"\"ABC\"<>\"X\"", "L:T"}, {"\"A\"<\"B\"", "L:T"}, {"\"ABC\">=\"AB\"", "L:T"}, {"\"ABC\">\"AB\"", "L:F"},
      {"'x'+\"y\"", "C:xy"}, {"S-\"CD\"", "C:ABCD "},
      // numbers against texts
      {"1=\"1\"", "E:type"}, {"\"1\"+1", "E:type"}, {"1<\"2\"", "E:type"}, {"-\"a\"", "E:type"},
      {"1 .AND. .T.", "E:type"}, {".NOT. 1", "E:type"},
      // functions
      {"ROUND(10.005,2)", "N:10.01"}, {"round(-2.5,0)", "N:-3"}, {"ABS(-3)", "N:3"}, {"INT(-3.7)", "N:-3"},
      {"MAX(2,5)", "N:5"}, {"MIN(2,5)", "N:2"}, {"IIF(1>2,\"a\",\"b\")", "C:b"}, {"IF(.T.,1,2)", "N:1"},
      {"IIF(.T.,1,NOSUCH)", "N:1"}, {"VAL(\"12.5\")+1", "N:13.5"}, {"LEN(\"абв\")", "N:3"},
      {"SUBSTR(\"абвгд\",2,3)", "C:бвг"}, {"SUBSTR(\"абвгд\",4)", "C:гд"}, {"LEFT(\"abc\",2)", "C:ab"},
      {"RIGHT(\"abc\",2)", "C:bc"}, {"EMPTY(0)", "L:T"}, {"EMPTY(\"  \")", "L:T"}, {"EMPTY(A2)", "L:F"},
      {"ALLTRIM(\"  a  \")", "C:a"}, {"TRIM(\" a \")", "C: a"}, {"RTRIM(\" a \")", "C: a"},
      {"LTRIM(\" a \")", "C:a "}, {"UPPER(\"abc\")", "C:ABC"}, {"LOWER(\"ABC\")", "C:abc"},
      {"STR(12)", "C:        12"}, {"STR(3.14159,6,2)", "C:  3.14"}, {"LEN(5)", "E:type"},
      {"ROUND(\"a\",2)", "E:type"}, {"IIF(1,2,3)", "E:type"},
      // names, fields, aliases
      {"KOD", "C:field"}, {"M->KOD", "N:7"}, {"MEMVAR->kod", "N:7"}, {"FIELD->N1", "N:123.45"},
      {"N1+1", "N:124.45"}, {"OTHET->N1", "N:5"}, {"othet->kodstr", "C:010"}, {"OTHET->NOSUCH", "E:name"},
      {"NOALIAS->N1", "E:name"}, {"FIELD->A1", "E:name"}, {"NOSUCH+1", "E:name"},
      // refused and malformed
      {"A1:=5", "E:syntax"}, {"A1+=1", "E:syntax"}, {"A1++", "E:syntax"}, {"FOPEN('x')", "E:syntax"},
      {"RUN('ls')", "E:syntax"}, {"&X", "E:syntax"}, {"{||1}", "E:syntax"}, {"EVAL({||1})", "E:syntax"},
      {"[[A1+A2]]", "E:syntax"}, {"A1 A2", "E:syntax"}, {"(1+2", "E:syntax"}, {"", "E:syntax"},
      {"   ", "E:syntax"}, {"ROUND(1)", "E:syntax"}, {"1+", "E:syntax"}, {"\"abc", "E:syntax"},
      {"A1$\"x\"", "E:syntax"}, {"O:Method()", "E:syntax"}, {"A1;A2", "E:syntax"}, {"12AB", "E:syntax"},
      {"A1 = 1 .XOR. .T.", "E:syntax"}, {"А1+1", "E:syntax"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Show(eval.Evaluate(text)), expected) << text;
}

TEST_F(MacroTest, FieldsReadBlankAtEndOfFile) {
  fields.atEof = true;
  EXPECT_EQ(Show(eval.Evaluate("N1+A2")), "N:4");
  EXPECT_EQ(Show(eval.Evaluate("OTHET->N1")), "N:0");
  EXPECT_EQ(Show(eval.Evaluate("OTHET->KODSTR")), "C:");
  EXPECT_EQ(Show(eval.Evaluate("EMPTY(KOD)")), "L:T");
}

TEST_F(MacroTest, ErrorsCarryTextAndPosition) {
  Result r = eval.Evaluate("A1+NOSUCH");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().position, 4);
  EXPECT_EQ(r.error().text, "A1+NOSUCH");
  EXPECT_NE(r.error().message.find("NOSUCH"), std::string::npos);
  EXPECT_NE(r.error().Describe().find("A1+NOSUCH"), std::string::npos);

  r = eval.Evaluate("ABS(1)+FOPEN(\"/etc/passwd\")");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().position, 8);
  EXPECT_NE(r.error().message.find("FOPEN"), std::string::npos);

  // Positions count characters, not bytes.
  r = eval.Evaluate("\"ыы\"+1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().position, 5);

  Error e;
  EXPECT_TRUE(Check("A1+A2", e));
  EXPECT_FALSE(Check("A1:=1", e));
  EXPECT_NE(e.message.find(":="), std::string::npos);
}

TEST_F(MacroTest, ResolutionFollowsScopesAndStoreChanges) {
  Evaluator plain(vars);
  EXPECT_EQ(Show(plain.Evaluate("X")), "N:1");
  vars.PushScope();
  vars.DeclarePrivate("X", Value(2));
  EXPECT_EQ(Show(plain.Evaluate("X")), "N:2");  // a private hides the public
  vars.Set("X", Value(3));
  EXPECT_EQ(Show(plain.Evaluate("X")), "N:3");
  vars.PopScope();
  EXPECT_EQ(Show(plain.Evaluate("X")), "N:1");
  vars.Release("X");
  EXPECT_EQ(Show(plain.Evaluate("X")), "E:name");
  vars.DeclarePublic("X", Value(9));
  EXPECT_EQ(Show(plain.Evaluate("X")), "N:9");

  // The working-context fields are readable through the store's fallback.
  vars.SetFallback([](std::string_view name, Value& out) {
    if (UpperName(name) != "GODD") return false;
    out = Value(2024);
    return true;
  });
  EXPECT_EQ(Show(plain.Evaluate("GODD+1")), "N:2025");

  // One compiled formula over two stores.
  MemVars other;
  other.DeclarePublic("X", Value(100));
  EXPECT_EQ(Show(Evaluator(other).Evaluate("X")), "N:100");
  EXPECT_EQ(Show(plain.Evaluate("X")), "N:9");

  // A new store built where a destroyed one lived is never mistaken for it.
  std::optional<MemVars> reused;
  reused.emplace();
  reused->DeclarePublic("Y", Value(1));
  EXPECT_EQ(Show(Evaluator(*reused).Evaluate("Y+1")), "N:2");
  reused.reset();
  reused.emplace();
  reused->DeclarePublic("Y", Value("t"));
  EXPECT_EQ(Show(Evaluator(*reused).Evaluate("Y+'x'")), "C:tx");
}

TEST_F(MacroTest, LongAndDeepTextsAreSafe) {
  // A marker over a large form gives a long chain; it evaluates.
  MemVars many;
  for (int i = 1; i <= 9999; ++i) many.DeclarePublic("A" + std::to_string(i), Value(1));
  EXPECT_EQ(Show(Evaluator(many).Evaluate(OBRRA_FM("[[A1+A9999]]"))), "N:9999");
  // A text chain takes the general path.
  std::string concat = "\"a\"";
  for (int i = 0; i < 5000; ++i) concat += "+\"a\"";
  EXPECT_EQ(eval.Evaluate(concat).value().str().size(), 5001u);
  // Nesting from outside data is bounded instead of exhausting the stack.
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_EQ(Show(eval.Evaluate(deep)), "E:syntax");
  EXPECT_EQ(Show(eval.Evaluate(std::string(100000, '-') + "1")), "E:syntax");
  EXPECT_EQ(Show(eval.Evaluate("((((1+2))))*3")), "N:9");
}

// Runs `work` on a thread with a 1 MB stack, the smallest the program runs on.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(DeepFormulas, TenThousandTermsCompileAndRunOnAOneMegabyteStack) {
  std::string ones = "1";
  for (int i = 1; i < 10000; ++i) ones += "+1";
  MemVars many;
  for (int i = 1; i <= 10000; ++i)
    if (i != 5000) many.DeclarePublic("A" + std::to_string(i), Value(1));
  std::string texts;
  for (int i = 0; i < 10000; ++i) texts += i ? "+'a'" : "'a'";
  ClearCache();
  Result sum, missing, marker, chain, mixed;
  OnSmallStack([&] {
    Evaluator eval(many);
    sum = eval.Evaluate(ones);
    // A name that is not there sends the chain down the general path, and the error back.
    missing = eval.Evaluate(OBRRA_FM("[[A1+A9999]]"));
    many.DeclarePublic("A5000", Value(2.5));
    marker = eval.Evaluate(OBRRA_FM("[[A1+A9999]]"));
    chain = eval.Evaluate(texts);
    mixed = eval.Evaluate("IIF(" + ones + ">9999, " + ones + ", 0)");
  });
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(sum.value().num(), 10000);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, Error::Kind::UnknownName);
  ASSERT_TRUE(marker.ok());
  EXPECT_EQ(marker.value().num(), 10000.5);
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(chain.value().str().size(), 10000u);
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(mixed.value().num(), 10000);
}

TEST_F(MacroTest, NumbersCarryDecimals) {
  EXPECT_EQ(eval.Evaluate("12.50").value().decimals(), 2);
  EXPECT_EQ(eval.Evaluate("1.5+2.25").value().decimals(), 2);
  EXPECT_EQ(eval.Evaluate("ROUND(A3,1)").value().decimals(), 1);
  double out = 0;
  Error e;
  EXPECT_TRUE(eval.EvaluateNumber("A1+A2", out, e));
  EXPECT_EQ(out, -6);
  EXPECT_FALSE(eval.EvaluateNumber("\"x\"", out, e));
  EXPECT_EQ(e.kind, Error::Kind::TypeMismatch);
}

// What every operator and function gives as decimals, and so how STR and every shown
// result write it. -1: none of its own (a whole number shows without decimals).
TEST_F(MacroTest, DecimalsOfOperatorsAndFunctions) {
  const struct {
    const char* text;
    int decimals;
    const char* shown;  // STR() trimmed
  } cases[] = {
      {"12", 0, "12"},
      {"12.50", 2, "12.50"},
      {"-1.25", 2, "-1.25"},
      {"1.5+2.25", 2, "3.75"},
      {"1+2", 0, "3"},
      {"7/2+1", 2, "4.50"},  // a sum carries the larger decimals; a quotient not whole two
      {"3-7/2", 2, "-0.50"},
      {"1+7/2", 2, "4.50"},
      {"7/2", 2, "3.50"},
      {"6/2", -1, "3"},
      {"6/2+1", 0, "4"},
      {"6/2+1.5", 1, "4.5"},
      {"1/3+0.125", 3, "0.458"},
      {"1/0", 0, "0"},
      {"2*3", 0, "6"},
      {"1.5*2.25", 3, "3.375"},
      {"7/2*2", 2, "7.00"},
      {"7%3", 0, "1"},
      {"7.5%2", 1, "1.5"},
      {"7%0", 0, "0"},
      {"2**3", -1, "8"},
      {"2**0.5", 2, "1.41"},
      {"2**0.5+1", 2, "2.41"},
      {"-(7/2)", 2, "-3.50"},
      {"A3+1", 2, "3.50"},  // a variable holding 2.5 without decimals of its own
      {"A2+1", 0, "5"},
      {"N1+1", 2, "124.45"},
      {"ROUND(7/3,1)", 1, "2.3"},
      {"ROUND(125,-1)", 0, "130"},
      {"ROUND(7/3,1)+1", 1, "3.3"},
      {"ABS(-1.50)", 2, "1.50"},
      {"INT(7/2)", 0, "3"},
      {"INT(7/2)+0.5", 1, "3.5"},
      {"MAX(1.5,2)", 0, "2"},
      {"MIN(1.5,2)", 1, "1.5"},
      {"VAL('12.345')", 3, "12.345"},
      {"VAL('12')+7/2", 2, "15.50"},
      {"LEN('abc')", 0, "3"},
      {"IIF(.T.,7/2+1,0)", 2, "4.50"},
  };
  for (const auto& c : cases) {
    const Result r = eval.Evaluate(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().decimals(), c.decimals) << c.text;
    EXPECT_EQ(AllTrim(Str(r.value())), c.shown) << c.text;
    const Result shown = eval.Evaluate(std::string("STR(") + c.text + ")");
    ASSERT_TRUE(shown.ok()) << c.text;
    EXPECT_EQ(AllTrim(shown.value().str()), c.shown) << c.text;
  }
}

TEST(CompiledFormulas, CachedByTextAndEvaluatedWithoutAllocating) {
  MemVars vars;
  for (int i = 1; i <= 20; ++i) vars.DeclarePublic("A" + std::to_string(i), Value(i * 1.5));
  std::shared_ptr<const Expression> first, again;
  Error error;
  const std::string text = "A1+A2*A3-A4/A5+(A6-A7)*2+ROUND(A8/3,1)+IIF(A9>A10,1,MAX(A11,A12))";
  ASSERT_TRUE(Compile(text, first, error));
  ASSERT_TRUE(Compile(text, again, error));
  EXPECT_EQ(first.get(), again.get());
  EXPECT_FALSE(Compile("FOPEN(1)", again, error));
  Error cachedError;
  EXPECT_FALSE(Compile("FOPEN(1)", again, cachedError));
  EXPECT_EQ(cachedError.Describe(), error.Describe());

  Evaluator eval(vars);
  const double expected = 1.5 + 3 * 4.5 - 6 / 7.5 + (9 - 10.5) * 2 + 4 + 18;
  EXPECT_DOUBLE_EQ(eval.Evaluate(*first).value().num(), expected);  // warms the lookup caches
  const std::size_t before = g_allocations;
  double sum = 0;
  for (int i = 0; i < 1000; ++i) sum += eval.Evaluate(*first).value().num();
  EXPECT_EQ(g_allocations, before);
  EXPECT_NEAR(sum, 1000 * expected, 1e-6);
}

TEST(RangeMarker, Expansion) {
  const std::pair<const char*, const char*> cases[] = {
      {"[[A1+A7]]", "A1+A2+A3+A4+A5+A6+A7"},
      {"A3+[[A10+A12]]-A4", "A3+A10+A11+A12-A4"},
      {"[[A5+A5]]", "A5"},
      {"[[A7+A1]]", ""},
      {"A1+[[A1+A2", ""},
      {"A1+A2]]", ""},
      {"[[A1]]", ""},
      {"]]A1+A2+A3[[", ""},
      {"[[A10-A20]]", ""},
      {"A82+A83+A84", "A82+A83+A84"},
      {"", ""},
      {"[[A1+A3]]+[[A5+A6]]", "A1+A2+A3+[[A5+A6]]"},
      {"[[A92+A94]]", "A92+A93+A94"},
      {"[[Ax+A2]]", "A0+A1+A2"},
      {"[[A1+A99999999]]", ""},  // more than four digits: refused, not expanded to millions of terms
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(OBRRA_FM(in), out) << in;

  // Only the first marker is expanded; the second makes the formula fail.
  MemVars vars;
  for (int i = 1; i <= 6; ++i) vars.DeclarePublic("A" + std::to_string(i), Value(i));
  Evaluator eval(vars);
  EXPECT_EQ(eval.Evaluate(OBRRA_FM("[[A1+A3]]+A4")).value().num(), 10);
  EXPECT_FALSE(eval.Evaluate(OBRRA_FM("[[A1+A3]]+[[A5+A6]]")).ok());
}

TEST(TableFieldsTest, CurrentAreaAliasAndEndOfFile) {
  tamrel::testing::TempDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.path().toStdString() + "/FORM.DBF";
  table::CreateTable(path, {{"KODSTR", 'C', 3, 0}, {"N1", 'N', 15, 2}});
  table::Workspace ws;
  table::SetWorkspaceForTests(&ws);
  {
    table::WorkArea& area = ws.Use(path, {.alias = "OTHET"});
    ASSERT_TRUE(area.AppendBlank());
    area.Put("KODSTR", Value("010"));
    area.Put("N1", Value(12.34));
    area.UnlockAll();
    area.GoTo(1);

    MemVars vars;
    vars.DeclarePublic("N1", Value(1));
    vars.DeclarePublic("Y", Value(2));
    Evaluator eval(vars, &TableFields());
    EXPECT_EQ(Show(eval.Evaluate("N1+Y")), "N:14.34");  // the field wins over the variable
    EXPECT_EQ(Show(eval.Evaluate("M->N1")), "N:1");
    EXPECT_EQ(Show(eval.Evaluate("OTHET->KODSTR")), "C:010");
    EXPECT_EQ(Show(eval.Evaluate("othet->N1")), "N:12.34");
    area.GoTo(5);  // past the end: the phantom record
    EXPECT_EQ(Show(eval.Evaluate("N1+Y")), "N:2");
    EXPECT_EQ(Show(eval.Evaluate("OTHET->KODSTR")), "C:   ");
    EXPECT_EQ(Show(eval.Evaluate("NOAREA->N1")), "E:name");
    ws.CloseAll();
  }
  table::SetWorkspaceForTests(nullptr);
}

}  // namespace
}  // namespace tamrel::macro

/*
 * Checks the variable store, its fallback to the working context and the value type it holds.
 * Scope rules run on a local store, while the fallback tests use the program's store, which is
 * wired to the context, after pointing that context at a local object. Such a test has to put the
 * default back before its local object goes out of scope. It also needs the store to hold no
 * variable under the names it looks up, since a variable is found before the fallback is asked.
 */
#include "platform/xbase/memvars.h"

#include <gtest/gtest.h>

#include "platform/xbase/context.h"
#include "platform/xbase/testing.h"

namespace tamrel {
namespace {

TEST(MemVarsTest, PublicPrivateAndRelease) {
  MemVars m;
  m.DeclarePublic("godd");
  EXPECT_EQ(m.Get("GODD"), Value(false));
  m.Set("Godd", 2024);
  m.DeclarePublic("GODD");  // keeps its value
  EXPECT_EQ(m.GetNum("godd"), 2024);

  m.PushScope();
  m.DeclarePrivate("GODD", Value(1999));
  EXPECT_EQ(m.GetNum("GODD"), 1999);
  m.Set("a1", 5.5);  // unknown name: private of the current scope
  m.PushScope();
  EXPECT_EQ(m.GetNum("A1"), 5.5);  // visible to called routines
  // A1 exists one scope further out, so Set changes it there and the 6 outlives the inner pop.
  m.Set("A1", 6);
  m.PopScope();
  EXPECT_EQ(m.GetNum("a1"), 6);
  m.PopScope();
  EXPECT_FALSE(m.Exists("A1"));
  // The pop removed the private 1999, so the public 2024 shows again.
  EXPECT_EQ(m.GetNum("GODD"), 2024);

  m.Set("X", "text");  // no scope open: public
  EXPECT_EQ(m.Get("x").str(), "text");
  m.Release("x");
  EXPECT_TRUE(m.Get("X").IsNil());
  m.Clear();
  EXPECT_FALSE(m.Exists("GODD"));
}

TEST(MemVarsTest, ContextFallback) {
  WorkContext ctx;
  ctx.GODD = 2023;
  ctx.MARV = "/data/";
  ctx.namm[3] = "Графа 3";
  SetContextForTests(&ctx);
  Value v;
  EXPECT_TRUE(Memvars().Lookup("godd", v));
  // Equality includes the type, so the year has to arrive as a number and not as text.
  EXPECT_EQ(v, Value(2023));
  EXPECT_TRUE(Memvars().Lookup("MARV", v));
  EXPECT_EQ(v.str(), "/data/");
  EXPECT_TRUE(Memvars().Lookup("namm3", v));
  EXPECT_EQ(v.str(), "Графа 3");
  EXPECT_FALSE(Memvars().Lookup("NAMM18", v));
  EXPECT_FALSE(Memvars().Lookup("NOSUCH", v));
  EXPECT_EQ(&Ctx(), &ctx);
  SetContextForTests(nullptr);

  MemVars local;
  SetMemvarsForTests(&local);
  EXPECT_EQ(&Memvars(), &local);
  SetMemvarsForTests(nullptr);
}

TEST(ValueTest, TypesAndArrays) {
  EXPECT_EQ(Value().TypeLetter(), 'U');
  EXPECT_EQ(Value("a").TypeLetter(), 'C');
  EXPECT_EQ(Value(1).TypeLetter(), 'N');
  EXPECT_EQ(Value(Date()).TypeLetter(), 'D');
  EXPECT_EQ(Value(true).TypeLetter(), 'L');
  EXPECT_EQ(Value::Array().TypeLetter(), 'A');
  EXPECT_EQ(Value("a").num(), 0);
  EXPECT_EQ(Value(1).str(), "");
  Value n = Value::Number(1.5, 8, 2);
  EXPECT_EQ(n.width(), 8);
  EXPECT_EQ(n.decimals(), 2);
  Value a = Value::Array(2);
  Value b = a;  // reference semantics
  b.arr()[0] = Value("x");
  EXPECT_EQ(a.arr()[0].str(), "x");
  EXPECT_EQ(a, b);
  EXPECT_FALSE(Value(1) == Value("1"));
  // On a number, arr() gives an empty stand-by array instead of throwing.
  EXPECT_TRUE(Value(1).arr().empty());
}

TEST(MemVarsTest, ContextFallbackCatalogFields) {
  WorkContext ctx;
  ctx.CHE = 3;
  ctx.N = 12;
  ctx.Peh_Exl = 2;
  ctx.izfor = "0503121";
  ctx.kokop = "12345";
  ctx.RAZZDEL[2] = "Раздел 2";
  ctx.ZA_NUFA = "Свод";
  ctx.KO_NUFA = 7;
  SetContextForTests(&ctx);
  struct Case {
    const char* name;
    Value expected;
  } cases[] = {
      {"che", Value(3)},          {"N", Value(12)},           {"PEH_EXL", Value(2)},
      {"IZFOR", Value("0503121")}, {"kokop", Value("12345")}, {"razzdel2", Value("Раздел 2")},
      {"RAZZDEL1", Value("")},    {"ZA_NUFA", Value("Свод")}, {"ko_nufa", Value(7)},
      {"NAM_PERI", Value("Период не выбран")},
  };
  for (const auto& c : cases) {
    Value v;
    EXPECT_TRUE(Memvars().Lookup(c.name, v)) << c.name;
    // The name is printed on failure, because every case of the loop reports the same source line.
    EXPECT_EQ(v, c.expected) << c.name;
  }
  Value v;
  EXPECT_FALSE(Memvars().Lookup("RAZZDEL5", v));
  SetContextForTests(nullptr);
}

}  // namespace
}  // namespace tamrel

#include "engine/key_expr.h"

#include <gtest/gtest.h>

#include <map>

namespace stacja {
namespace {

// A record like the station's: deletion flag, then the fields.
//   ADRES C(10) @1, PALIWO C(4) @11, DATA D(8) @15, WAZ C(2) @23,
//   ILOSC N(6) @25, ZNAK L(1) @31
FieldLookup StationFields() {
  static const std::map<std::string, FieldRef, std::less<>> fields = {
      {"ADRES", {1, 10, 'C'}}, {"PALIWO", {11, 4, 'C'}}, {"DATA", {15, 8, 'D'}},
      {"WAZ", {23, 2, 'C'}},   {"ILOSC", {25, 6, 'N'}},  {"ZNAK", {31, 1, 'L'}},
  };
  return [](std::string_view name) -> std::optional<FieldRef> {
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  };
}

std::string Record(const std::string& date) {
  return " ALEJA 7   ON  " + date + "W2" + "  12.5" + "T";
}

std::string Descend(std::string bytes) {
  for (char& c : bytes) {
    c = static_cast<char>((256 - static_cast<unsigned char>(c)) & 0xFF);
  }
  return bytes;
}

TEST(KeyExprTest, EvaluatesTheForms) {
  const std::string record = Record("20240131");
  const struct {
    const char* expression;
    std::string key;
  } cases[] = {
      {"adres", "ALEJA 7   "},
      {"PALIWO", "ON  "},
      {"DTOS(DATA)+WAZ", "20240131W2"},
      {" dtos ( data ) + Waz ", "20240131W2"},
      {"DATA", "20240131"},
      {"FIELD->Adres", "ALEJA 7   "},
      {"ILOSC", "  12.5"},
      {"ZNAK", "T"},
      {"DESCEND(DTOS(DATA))+PALIWO", Descend("20240131") + "ON  "},
      {"DESCEND(PALIWO+WAZ)", Descend("ON  W2")},
      {"descend(descend(WAZ))", "W2"},
  };
  for (const auto& c : cases) {
    KeyExpr expr;
    ASSERT_TRUE(KeyExpr::Parse(c.expression, StationFields(), &expr).ok())
        << c.expression;
    EXPECT_EQ(expr.Evaluate(record.data()), c.key) << c.expression;
    EXPECT_EQ(expr.KeySize(), static_cast<int>(c.key.size())) << c.expression;
    EXPECT_EQ(expr.text(), c.expression);
  }
}

TEST(KeyExprTest, EmptyOrUnreadableDateGivesBlanks) {
  KeyExpr expr;
  ASSERT_TRUE(
      KeyExpr::Parse("DESCEND(DTOS(DATA))", StationFields(), &expr).ok());
  for (const char* date : {"        ", "2024-1-3"}) {
    EXPECT_EQ(expr.Evaluate(Record(date).data()), std::string(8, '\xE0'))
        << date;
  }
}

TEST(KeyExprTest, DescendReversesTheOrderOfKeys) {
  KeyExpr expr;
  ASSERT_TRUE(
      KeyExpr::Parse("DESCEND(DTOS(DATA))+WAZ", StationFields(), &expr).ok());
  const std::string older = expr.Evaluate(Record("20231231").data());
  const std::string newer = expr.Evaluate(Record("20240101").data());
  const std::string empty = expr.Evaluate(Record("        ").data());
  // Keys compare as unsigned bytes, which std::string does.
  EXPECT_LT(newer, older);
  EXPECT_LT(older, empty);
}

TEST(KeyExprTest, RejectsBadExpressionsWithAClearMessage) {
  const struct {
    const char* expression;
    Status::Code code;
    const char* mentions;
  } cases[] = {
      {"NAZWA", Status::Code::kNotFound, "NAZWA"},
      {"DTOS(DATA)+nr_kasy", Status::Code::kNotFound, "NR_KASY"},
      {"", Status::Code::kCorrupt, "unexpected end"},
      {"ADRES+", Status::Code::kCorrupt, "unexpected end"},
      {"ADRES WAZ", Status::Code::kCorrupt, "unexpected 'W'"},
      {"DTOS(DATA", Status::Code::kCorrupt, "expected ')'"},
      {"DTOS(ADRES)", Status::Code::kCorrupt, "DTOS needs a date"},
      {"ADRES+DATA", Status::Code::kCorrupt, "'+' joins only character"},
      {"ILOSC+ADRES", Status::Code::kCorrupt, "'+' joins only character"},
      {"DESCEND(DATA)", Status::Code::kCorrupt, "DESCEND"},
      {"UPPER(ADRES)", Status::Code::kCorrupt, "unsupported function UPPER"},
      {"#ADRES", Status::Code::kCorrupt, "expected a field name"},
  };
  for (const auto& c : cases) {
    KeyExpr expr;
    Status s = KeyExpr::Parse(c.expression, StationFields(), &expr);
    EXPECT_EQ(s.code(), c.code) << c.expression << ": " << s.ToString();
    EXPECT_NE(s.message().find(c.mentions), std::string::npos) << s.message();
  }
}

}  // namespace
}  // namespace stacja

/*
 * Checks the evaluation of typed arithmetic through tables of texts: one helper expects a value
 * and whether anything was calculated, the other expects no result at all. The tables cover number
 * forms, operator signs and words, precedence, functions, implied products and rejected input. The
 * last tests look at the token list and at the limits on nesting and length.
 */
#include "Launcher/CalcExpression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace kelvo::CalcExpression {
namespace {

struct Case {
  const char* text;
  double value;
  bool hasOperation;
};

void expectValues(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    auto e = evaluate(c.text);
    // The assertion guards the access to e below. It leaves only this helper, so the rest of its
    // table is skipped while the calling test goes on.
    ASSERT_TRUE(e.has_value()) << c.text;
    EXPECT_NEAR(e->value, c.value, std::fabs(c.value) * 1e-15) << c.text;
    EXPECT_EQ(e->hasOperation, c.hasOperation) << c.text;
  }
}

void expectNothing(std::initializer_list<const char*> texts) {
  for (const char* t : texts) EXPECT_EQ(evaluate(t), std::nullopt) << t;
}

TEST(CalcExpression, TellsBareNumbersFromOperations) {
  expectValues({
      {"42", 42, false},
      {"-42", -42, false},
      {"+42", 42, false},
      {"(42)", 42, false},
      {"pi", std::numbers::pi, false},
      {"2pi", 2 * std::numbers::pi, true},
      {"50%", 0.5, true},
      {"5!", 120, true},
      {"sqrt 4", 2, true},
      {"abs(5)", 5, true},
  });
  EXPECT_EQ(value("42"), 42);
}

TEST(CalcExpression, ReadsThousandsSeparatorsRadixLiteralsAndExponents) {
  // Inside a call a comma separates arguments, so max(1,000, 2) compares 1, 0 and 2; parentheses
  // of its own make (1,000) one thousand again. An "e" without digits after it is the constant, as
  // in 2e.
  expectValues({
      {"1,000", 1000, false},
      {"1,234.5", 1234.5, false},
      {"max(1,000, 2)", 2, true},
      {"max((1,000), 2)", 1000, true},
      {"0x1F", 31, false},
      {"0X1F", 31, false},
      {"0xff_ff", 65535, false},
      {"0b101", 5, false},
      {"0 x 5", 0, true},
      {"2e3", 2000, false},
      {"1.5e-2", 0.015, false},
      {"2e", 2 * std::numbers::e, true},
      {"1_000", 1000, false},
      {".5", 0.5, false},
      {"1.", 1, false},
  });
  expectNothing({"1,00", "1.5,000", "0b102", "1e5e3", "0x10000000000000000", "1.2.3", "½"});
}

TEST(CalcExpression, AcceptsOperatorWordsAndTypographicSigns) {
  expectValues({
      {"3 x 4", 12, true},
      {"3 times 4", 12, true},
      {"3×4", 12, true},
      {"3·4", 12, true},
      {"3*4", 12, true},
      {"2**10", 1024, true},
      {"7 \u2212 2", 5, true},
      {"7 \u2013 2", 5, true},
      {"9 ÷ 3", 3, true},
      {"5 plus 3", 8, true},
      {"5 minus 3", 2, true},
      {"SQRT(4)", 2, true},
      {"PI", std::numbers::pi, false},
      {"π", std::numbers::pi, false},
      {"tau", 2 * std::numbers::pi, false},
      {"[1+2]*3", 9, true},
      {" 1\n+\t2 ", 3, true},
  });
}

TEST(CalcExpression, AppliesPercentagesPowersAndFactorials) {
  // After plus or minus a percentage is taken of the left side, 200 + 20; after a product sign it
  // is a plain fraction, and between two numbers % is the remainder. Powers group from the right,
  // 2^9 = 512, and bind tighter than a leading minus; factorials bind tighter still, 2^6 = 64.
  expectValues({
      {"200 + 10%", 220, true},
      {"200 - 10%", 180, true},
      {"10% of 200", 20, true},
      {"25% off 80", 60, true},
      {"10 % 3", 1, true},
      {"7 % 3 * 2", 2, true},
      {"5 * 10%", 0.5, true},
      {"2^3^2", 512, true},
      {"-2^2", -4, true},
      {"2^-1", 0.5, true},
      {"2^3!", 64, true},
      {"3!!", 720, true},
      {"0!", 1, true},
      {"170!", 7.257415615307994e306, true},
      {"-7 mod 3", -1, true},
  });
  // 170! is the largest factorial a double can hold.
  expectNothing({"171!", "2.5!", "(-1)!"});
}

TEST(CalcExpression, EvaluatesTheNamedFunctions) {
  // With two arguments log takes the base first; with one it uses 10. A function without
  // parentheses takes only the next operand, so sqrt 16 + 1 is 4 + 1.
  expectValues({
      {"log(2, 8)", 3, true},
      {"log 1000", 3, true},
      {"log2(8)", 3, true},
      {"ln(e)", 1, true},
      {"exp(0)", 1, true},
      {"cbrt(27)", 3, true},
      {"round(2.5)", 3, true},
      {"round(-2.5)", -3, true},
      {"round(3.14159, 2)", 3.14, true},
      {"floor(-1.5)", -2, true},
      {"ceil(1.2)", 2, true},
      {"min(3, 1, 2)", 1, true},
      {"max(3; 1; 2)", 3, true},
      {"avg(1, 2, 3, 4)", 2.5, true},
      {"sum(1, 2, 3)", 6, true},
      {"sin(pi/2)", 1, true},
      {"cos(0)", 1, true},
      {"atan(1) * 4", std::numbers::pi, true},
      {"sqrt 16 + 1", 5, true},
  });
  expectNothing({"1/0", "5 mod 0", "sqrt(-1)", "log(0)", "sum()", "sqrt(1, 2)", "avg()",
                 "round(1, 2, 3)", "asin(2)", "10^400"});
  // An invalid step inside is not hidden by what is built around it.
  expectNothing({"min(2, 1/0)", "max(1, sqrt(-1))", "(1/0)^0", "1^sqrt(-1)", "min(1, 5 mod 0)",
                 "avg(1, log(-1))", "0 * (1/0)"});
}

TEST(CalcExpression, MultipliesImplicitlyOnlyBeforeNamesAndParentheses) {
  expectValues({
      {"2(3+4)", 14, true},
      {"(1+2)(3+4)", 21, true},
      {"2 sqrt 9", 6, true},
      {"2 pi", 2 * std::numbers::pi, true},
  });
  expectNothing({"(2)3", "2 3", "1)", "(1", "", "   ", "abc", "x", "2 $ 3", "1 +", "sqrt", "max(1,",
                 "max(1 2)", "()", "2 +* 3"});
}

TEST(CalcExpression, TokenizesIntoTypedTokens) {
  using T = Token;
  auto tokens = tokenize("2x sqrt(9) - 10% mod pi, log2");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens,
            (std::vector<Token>{T::num(2), T::op("*"), T::ident("sqrt"), T::lparen(), T::num(9),
                                T::rparen(), T::op("-"), T::num(10), T::op("%"), T::op("mod"),
                                T::ident("pi"), T::comma(), T::ident("log2")}));
  EXPECT_EQ(tokenize(""), std::vector<Token>{});
  EXPECT_EQ(tokenize("2 & 3"), std::nullopt);
}

TEST(CalcExpression, BoundsNestingAndLength) {
  auto nested = [](std::size_t depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
  };
  EXPECT_EQ(value(nested(kMaxNesting)), 1);
  EXPECT_EQ(value(nested(kMaxNesting + 1)), std::nullopt);
  // Signs use up nesting as parentheses do. The result is 1 and not -1 only while kMaxNesting is
  // even.
  EXPECT_EQ(value(std::string(kMaxNesting, '-') + "1"), 1);
  EXPECT_EQ(value(std::string(3 * kMaxNesting, '-') + "1"), std::nullopt);
  std::string calls;
  for (std::size_t i = 0; i < kMaxNesting + 1; ++i) calls += "abs ";
  EXPECT_EQ(value(calls + "1"), std::nullopt);

  // Long or pathological inputs come back empty without exhausting the stack or the clock.
  EXPECT_EQ(evaluate(std::string(100000, '(')), std::nullopt);
  std::string chain = "1";
  while (chain.size() + 2 <= kMaxLength) chain += "+1";
  // The chain holds (length + 1) / 2 ones: 1+1+1 has 5 characters and gives 3. Two more characters
  // go past kMaxLength.
  EXPECT_EQ(value(chain), static_cast<double>((chain.size() + 1) / 2));
  EXPECT_EQ(value(chain + "+1"), std::nullopt);
  std::string open;
  // Each level is an implied product with an unclosed parenthesis, where a parser that tried two
  // readings per level would double its work 400 times.
  for (int i = 0; i < 400; ++i) open += "2(";
  EXPECT_EQ(evaluate(open), std::nullopt);
}

}  // namespace
}  // namespace kelvo::CalcExpression

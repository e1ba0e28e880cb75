// The arithmetic a user types into the launcher: sums and products, percentages ("15% of
// 80", "200 + 10%"), powers and factorials, hexadecimal and binary literals, thousands
// separators, named functions and constants, typographic operator signs and a few operator
// words. The text is cut into tokens, parsed by recursive descent into a tree and evaluated
// in double precision. An evaluation also says whether the text held any operation, so that
// a bare number is not offered as an answer.
//
// Pure functions over values, safe to call from any thread at the same time.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::CalcExpression {

struct Token {
  enum class Kind { number, op, ident, lparen, rparen, comma };
  Kind kind = Kind::number;
  double number = 0;  // for `number`
  std::string text;  // the operator ("+", "-", "*", "/", "^", "%", "!", "mod", "of", "off") or name

  static Token num(double v) { return {Kind::number, v, {}}; }
  static Token op(std::string t) { return {Kind::op, 0, std::move(t)}; }
  static Token ident(std::string t) { return {Kind::ident, 0, std::move(t)}; }
  static Token lparen() { return {Kind::lparen, 0, {}}; }
  static Token rparen() { return {Kind::rparen, 0, {}}; }
  static Token comma() { return {Kind::comma, 0, {}}; }
  bool operator==(const Token&) const = default;
};

// An immutable expression tree; sub-nodes are shared.
struct Node {
  enum class Kind { num, percent, binary, neg, fact, call };
  Kind kind = Kind::num;
  double number = 0;  // `num`
  std::string name;   // the operator of `binary`, the function of `call`
  std::vector<std::shared_ptr<const Node>> nodes;  // operands, left to right; arguments of `call`

  // The value of the tree; NaN marks an invalid operation.
  double value() const;
};
using NodeRef = std::shared_ptr<const Node>;

struct Evaluation {
  double value = 0;
  bool hasOperation = false;
  bool operator==(const Evaluation&) const = default;
};

// Nesting deeper than this many parentheses (or signs, or function names) is refused, so
// that no input can exhaust the stack.
inline constexpr std::size_t kMaxNesting = 256;
// Texts longer than this many user-perceived characters are refused: a longer chain of
// operations would build a tree deep enough to strain the stack while it is evaluated.
inline constexpr std::size_t kMaxLength = 1000;

struct Parser {
  std::vector<Token> tokens;
  std::size_t index = 0;
  bool sawOperation = false;
  std::size_t depth = 0;  // frames of the parse in progress, bounded by kMaxNesting

  std::optional<NodeRef> parseExpression();
  std::optional<NodeRef> parseTerm();
  std::optional<NodeRef> parseUnary();
  std::optional<NodeRef> parsePower();
  std::optional<NodeRef> parsePostfix();
  std::optional<NodeRef> parsePrimary();
};

using Function = std::function<std::optional<double>(const std::vector<double>&)>;
// The named functions, built once.
const std::map<std::string, Function, std::less<>>& functions();
// "pi", "π", "tau" and "e".
const std::map<std::string, double, std::less<>>& constants();

// The tokens of `text`; nothing when it holds a character or word the calculator does not
// know, or a number that does not convert, or when it is longer than `kMaxLength`.
std::optional<std::vector<Token>> tokenize(std::string_view text);

// Nothing when the text does not tokenise or parse, leaves tokens over, or has a value that
// is not finite.
std::optional<Evaluation> evaluate(std::string_view text);

// The value of `evaluate`, whether or not the text held an operation.
std::optional<double> value(std::string_view text);

}  // namespace kelvo::CalcExpression

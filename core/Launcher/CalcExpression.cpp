/*
 * Turns a line of typed arithmetic into a double: tokenize cuts the lower-cased text into tokens,
 * the Parser methods build a tree from them, and Node::value walks that tree. The parse methods
 * call one another from the loosest binding to the tightest (sums, products, signs, powers,
 * postfix marks, primaries) and share the position, the nesting count and the flag that an
 * operation was seen. Errors of syntax travel as nullopt and errors of arithmetic as NaN; evaluate
 * turns both into an empty result. A Parser serves one token list, since nothing resets its
 * position or flag.
 */
#include "Launcher/CalcExpression.h"

#include "Platform/NumberText.h"
#include "Platform/Text.h"

#include <cmath>
#include <numbers>

namespace kelvo::CalcExpression {
namespace {

using Args = std::vector<double>;

// Adapts a one-argument function to the table's signature and refuses other argument counts. `f`
// is a plain function pointer, so a lambda passed here must capture nothing.
Function unary(double (*f)(double)) {
  return [f](const Args& a) -> std::optional<double> {
    if (a.size() != 1) return std::nullopt;
    return f(a[0]);
  };
}

// Halves away from zero, as people round.
double roundHalfAway(double x) {
  return std::round(x);
}

// An empty list gives nothing rather than 0, so "sum()" is invalid and avg, which calls this
// first, does not divide by zero.
std::optional<double> sumOf(const Args& a) {
  if (a.empty()) return std::nullopt;
  double s = 0;
  for (double v : a) s += v;
  return s;
}

NodeRef make(Node::Kind kind, double number, std::string name, std::vector<NodeRef> nodes) {
  auto n = std::make_shared<Node>();
  n->kind = kind;
  n->number = number;
  n->name = std::move(name);
  n->nodes = std::move(nodes);
  return n;
}
NodeRef num(double v) {
  return make(Node::Kind::num, v, {}, {});
}
NodeRef binary(std::string op, NodeRef l, NodeRef r) {
  return make(Node::Kind::binary, 0, std::move(op), {std::move(l), std::move(r)});
}

bool isFunction(std::string_view name) {
  return functions().count(name) != 0;
}

// Keeps the nesting count of a parse in step with its recursion.
struct DepthGuard {
  // The parser's own counter, held by reference. The destructor takes the level off on failed
  // returns too, so the count is right again after parseTerm gives up on an implied product.
  std::size_t& depth;
  explicit DepthGuard(std::size_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  // A copy would count down twice for one count up.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// Every level of nesting passes through one unary and one primary frame.
constexpr std::size_t kMaxFrames = 2 * (kMaxNesting + 1);

}  // namespace

// Built on the first call; std::less<> lets callers look a name up by string_view without building
// a string. The tokenizer accepts words from this table, and it gathers letters plus at most one
// digit, so a new name must have that shape to be reachable. A wrong argument count comes back as
// nullopt, which Node::value turns into NaN.
const std::map<std::string, Function, std::less<>>& functions() {
  static const auto table = [] {
    std::map<std::string, Function, std::less<>> t;
    t["sqrt"] = unary([](double x) { return std::sqrt(x); });
    t["cbrt"] = unary([](double x) { return std::cbrt(x); });
    t["abs"] = unary([](double x) { return std::fabs(x); });
    t["round"] = [](const Args& a) -> std::optional<double> {
      if (a.size() == 1) return roundHalfAway(a[0]);
      if (a.size() == 2) {
        // A negative second argument rounds to the left of the point: round(3.14159, 2) takes
        // 314.159 to 314 and gives 3.14, round(1234, -2) takes 12.34 to 12 and gives 1200.
        double scale = std::pow(10.0, a[1]);
        return roundHalfAway(a[0] * scale) / scale;
      }
      return std::nullopt;
    };
    t["floor"] = unary([](double x) { return std::floor(x); });
    t["ceil"] = unary([](double x) { return std::ceil(x); });
    t["ln"] = unary([](double x) { return std::log(x); });
    t["log"] = [](const Args& a) -> std::optional<double> {
      if (a.size() == 1) return std::log10(a[0]);
      // The base comes first: log(2, 8) is ln 8 / ln 2 = 3. With one argument the base is 10.
      if (a.size() == 2) return std::log(a[1]) / std::log(a[0]);
      return std::nullopt;
    };
    t["log2"] = unary([](double x) { return std::log2(x); });
    t["exp"] = unary([](double x) { return std::exp(x); });
    // Angles are in radians, here and in the inverse functions: sin(pi/2) is 1.
    t["sin"] = unary([](double x) { return std::sin(x); });
    t["cos"] = unary([](double x) { return std::cos(x); });
    t["tan"] = unary([](double x) { return std::tan(x); });
    t["asin"] = unary([](double x) { return std::asin(x); });
    t["acos"] = unary([](double x) { return std::acos(x); });
    t["atan"] = unary([](double x) { return std::atan(x); });
    t["min"] = [](const Args& a) -> std::optional<double> {
      if (a.empty()) return std::nullopt;
      double m = a[0];
      for (double v : a) {
        if (v < m) m = v;
      }
      return m;
    };
    t["max"] = [](const Args& a) -> std::optional<double> {
      if (a.empty()) return std::nullopt;
      double m = a[0];
      for (double v : a) {
        if (v > m) m = v;
      }
      return m;
    };
    t["avg"] = [](const Args& a) -> std::optional<double> {
      auto s = sumOf(a);
      if (!s) return std::nullopt;
      return *s / static_cast<double>(a.size());
    };
    t["sum"] = sumOf;
    return t;
  }();
  return table;
}

// The tokenizer uses this table to accept a word, parsePrimary to replace it with its number, so
// the tree holds no constant names.
const std::map<std::string, double, std::less<>>& constants() {
  static const std::map<std::string, double, std::less<>> table = {
      {"pi", std::numbers::pi},
      {"π", std::numbers::pi},
      {"tau", 2 * std::numbers::pi},
      {"e", std::numbers::e},
  };
  return table;
}

// Indexes `nodes` without a check and relies on the parser for the counts: one operand for
// percent, neg and fact, two for binary.
double Node::value() const {
  switch (kind) {
    case Kind::num:
      return number;
    case Kind::percent:
      return nodes[0]->value() / 100;
    case Kind::neg:
      return -nodes[0]->value();
    case Kind::fact: {
      double v = nodes[0]->value();
      // Written so that NaN fails the range test as well. 170! is the largest factorial a double
      // can hold. Fractions are refused, and 0! is 1 because the loop does not run.
      if (!(v >= 0 && v <= 170) || v != std::floor(v)) return NAN;
      double r = 1;
      for (int i = 2; i <= static_cast<int>(v); ++i) r *= i;
      return r;
    }
    case Kind::binary: {
      double a = nodes[0]->value();
      const Node& right = *nodes[1];
      if (name == "+" || name == "-") {
        // A percentage to the right of + or - is taken of the left side: 200 + 10% is 200 + 200 *
        // 10 / 100 = 220. This needs the right side to be a percent node itself: in 200 + 10% * 2
        // it is a product worth 0.2, and the sum is 200.2.
        double b = right.kind == Kind::percent ? a * right.nodes[0]->value() / 100 : right.value();
        return name == "+" ? a + b : a - b;
      }
      double b = right.value();
      // An invalid operation inside stays invalid: pow(NaN, 0) would otherwise be 1.
      if (std::isnan(a) || std::isnan(b)) return NAN;
      if (name == "*" || name == "of") return a * b;
      // The left side is the discount as a fraction: 20% off 50 is (1 - 0.2) * 50 = 40.
      if (name == "off") return (1 - a) * b;
      // NaN rather than infinity, because infinity can turn finite again further up the tree:
      // 1/(1/0) would come out as 0.
      if (name == "/") return b == 0 ? NAN : a / b;
      // The result takes the sign of the left side: -7 mod 3 is -1.
      if (name == "mod") return b == 0 ? NAN : std::fmod(a, b);
      if (name == "^") return std::pow(a, b);
      return NAN;
    }
    case Kind::call: {
      std::vector<double> args;
      args.reserve(nodes.size());
      for (const auto& n : nodes) {
        args.push_back(n->value());
        // min and max would pass over an invalid argument: "min(2, 1/0)" is no 2.
        if (std::isnan(args.back())) return NAN;
      }
      auto it = functions().find(name);
      if (it == functions().end()) return NAN;
      auto r = it->second(args);
      return r ? *r : NAN;
    }
  }
  return NAN;
}

std::optional<std::vector<Token>> tokenize(std::string_view input) {
  std::string lowered = text::lowercased(input);
  // These are views into `lowered`, which must therefore outlive the loop unchanged; the tokens
  // copy the text they keep.
  std::vector<std::string_view> g = text::graphemes(lowered);
  const std::size_t n = g.size();
  if (n > kMaxLength) return std::nullopt;
  // This and the helpers below check the index themselves, so the loop can look several characters
  // ahead near the end of the text.
  auto cp = [&](std::size_t i) -> char32_t { return i < n ? text::firstCodePoint(g[i]) : 0; };
  auto is = [&](std::size_t i, std::string_view s) { return i < n && g[i] == s; };
  auto numeric = [&](std::size_t i) { return i < n && text::hasNumericValue(cp(i)); };
  auto letter = [&](std::size_t i) { return i < n && text::isLetter(cp(i)); };
  auto hexDigit = [&](std::size_t i) {
    if (i >= n || g[i].size() != 1) return false;
    char c = g[i][0];
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  };

  std::vector<Token> tokens;
  std::vector<bool> openParens;  // per open parenthesis: does it belong to a function call?
  std::size_t i = 0;
  while (i < n) {
    if (text::isWhitespaceOrNewline(cp(i))) {
      ++i;
    } else if (numeric(i) || (is(i, ".") && numeric(i + 1))) {
      // A digit must follow the prefix directly: "0x1f" is 31 and "0b101" is 5, but "0x 5" goes to
      // the decimal branch and reads as 0 times 5.
      if (is(i, "0") && (is(i + 1, "x") || is(i + 1, "b")) && hexDigit(i + 2)) {
        int radix = is(i + 1, "x") ? 16 : 2;
        std::string digits;
        i += 2;
        while (i < n && (hexDigit(i) || is(i, "_"))) {
          if (!is(i, "_")) digits += g[i];
          ++i;
        }
        auto v = numbertext::parseInteger(digits, radix);
        if (!v) return std::nullopt;
        tokens.push_back(Token::num(static_cast<double>(*v)));
        continue;
      }
      std::string collected;
      while (i < n) {
        if (numeric(i) || is(i, ".")) {
          collected += g[i];
          ++i;
        } else if (is(i, "_")) {
          ++i;
        } else if (is(i, ",")) {
          // Outside a call, a comma before exactly three digits groups thousands, so "1,000" is
          // one number, unless a decimal point came earlier. Inside a call it separates arguments:
          // max(1,000) has two. The innermost parenthesis decides, so the first argument of
          // max((1,000), 2) is 1000.
          bool inCall = !openParens.empty() && openParens.back();
          bool separator = !inCall && collected.find('.') == std::string::npos && numeric(i + 1) &&
                           numeric(i + 2) && numeric(i + 3) && !numeric(i + 4);
          if (!separator) break;
          ++i;
        } else if (is(i, "e") && numeric(i + 1)) {
          // "e" is an exponent when a digit, or a sign and a digit, follows: 2e3 is 2000. In a
          // plain "2e" the number ends at 2 and e is read as the constant, giving an implied
          // product.
          collected += 'e';
          ++i;
        } else if (is(i, "e") && (is(i + 1, "+") || is(i + 1, "-")) && numeric(i + 2)) {
          collected += 'e';
          collected += g[i + 1];
          i += 2;
        } else {
          break;
        }
      }
      auto v = numbertext::parseDecimal(collected);
      if (!v || collected.front() == '+') return std::nullopt;
      tokens.push_back(Token::num(*v));
    } else if (is(i, "+")) {
      tokens.push_back(Token::op("+"));
      ++i;
    } else if (is(i, "-") || is(i, "\u2212") || is(i, "\u2013")) {
      tokens.push_back(Token::op("-"));
      ++i;
    } else if (is(i, "*") && is(i + 1, "*")) {
      // Tested before the single star, which would otherwise yield two multiplication tokens.
      tokens.push_back(Token::op("^"));
      i += 2;
    } else if (is(i, "*") || is(i, "\u00d7") || is(i, "\u00b7")) {
      tokens.push_back(Token::op("*"));
      ++i;
    } else if (is(i, "/") || is(i, "\u00f7")) {
      tokens.push_back(Token::op("/"));
      ++i;
    } else if (is(i, "^") || is(i, "%") || is(i, "!")) {
      tokens.push_back(Token::op(std::string(g[i])));
      ++i;
    } else if (is(i, "(") || is(i, "[")) {
      // Whitespace leaves no token, so "max (1, 2)" is a call too. Brackets give the same tokens
      // as parentheses, so one may close the other.
      bool call = !tokens.empty() && tokens.back().kind == Token::Kind::ident &&
                  isFunction(tokens.back().text);
      openParens.push_back(call);
      tokens.push_back(Token::lparen());
      ++i;
    } else if (is(i, ")") || is(i, "]")) {
      if (!openParens.empty()) openParens.pop_back();
      tokens.push_back(Token::rparen());
      ++i;
    } else if (is(i, ",") || is(i, ";")) {
      tokens.push_back(Token::comma());
      ++i;
    } else if (is(i, "\u03c0")) {
      // Comes before the letter branch: π is a letter itself and would be gathered into a word
      // with the letters after it.
      tokens.push_back(Token::ident("pi"));
      ++i;
    } else if (letter(i)) {
      std::string word;
      while (letter(i)) word += g[i++];
      // A digit joins the word when that completes a function name: "log2" is one token, while
      // "sin2" is sin followed by the number 2.
      if (numeric(i) && isFunction(word + std::string(g[i]))) word += g[i++];
      if (word == "x" || word == "times") {
        tokens.push_back(Token::op("*"));
      } else if (word == "plus") {
        tokens.push_back(Token::op("+"));
      } else if (word == "minus") {
        tokens.push_back(Token::op("-"));
      } else if (word == "mod" || word == "of" || word == "off") {
        tokens.push_back(Token::op(word));
      } else if (isFunction(word) || constants().count(word) != 0) {
        tokens.push_back(Token::ident(word));
      } else {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

namespace {

// The index may stand at the end of the tokens or, after parsePrimary ran out of them, beyond it;
// both helpers then answer false.
bool isOp(const std::vector<Token>& t, std::size_t i, std::string_view op) {
  return i < t.size() && t[i].kind == Token::Kind::op && t[i].text == op;
}
bool isKind(const std::vector<Token>& t, std::size_t i, Token::Kind k) {
  return i < t.size() && t[i].kind == k;
}

}  // namespace

// A loop rather than recursion on the right side, so equal ranks group to the left: 10 - 3 - 2 is
// (10 - 3) - 2 = 5.
std::optional<NodeRef> Parser::parseExpression() {
  auto left = parseTerm();
  if (!left) return std::nullopt;
  while (isOp(tokens, index, "+") || isOp(tokens, index, "-")) {
    std::string op = tokens[index++].text;
    auto right = parseTerm();
    if (!right) return std::nullopt;
    left = binary(op, *left, *right);
    sawOperation = true;
  }
  return left;
}

// An implied product ranks with the written ones and groups to the left: 1/2pi is (1/2) * pi,
// about 1.57. A name or an opening parenthesis starts one, a number does not.
std::optional<NodeRef> Parser::parseTerm() {
  auto left = parseUnary();
  if (!left) return std::nullopt;
  while (true) {
    if (isOp(tokens, index, "*") || isOp(tokens, index, "/") || isOp(tokens, index, "mod") ||
        isOp(tokens, index, "of") || isOp(tokens, index, "off")) {
      std::string op = tokens[index++].text;
      auto right = parseUnary();
      if (!right) return std::nullopt;
      left = binary(op, *left, *right);
      sawOperation = true;
    } else if (isKind(tokens, index, Token::Kind::ident) ||
               isKind(tokens, index, Token::Kind::lparen)) {
      std::size_t savedIndex = index;
      bool savedSaw = sawOperation;
      auto right = parseUnary();
      if (!right) {
        // Undoes what the failed attempt consumed. "2 (3" thus ends after the 2 with "(" unread,
        // and evaluate refuses the text for its leftover tokens.
        index = savedIndex;
        sawOperation = savedSaw;
        return left;
      }
      left = binary("*", *left, *right);
      sawOperation = true;
    } else {
      return left;
    }
  }
}

// Signs bind looser than powers: -2^2 is -(2^2) = -4. They leave sawOperation alone, so "-5" still
// counts as a bare number.
std::optional<NodeRef> Parser::parseUnary() {
  DepthGuard guard(depth);
  if (depth > kMaxFrames) return std::nullopt;
  if (isOp(tokens, index, "-")) {
    ++index;
    auto operand = parseUnary();
    if (!operand) return std::nullopt;
    return make(Node::Kind::neg, 0, {}, {*operand});
  }
  if (isOp(tokens, index, "+")) {
    ++index;
    return parseUnary();
  }
  return parsePower();
}

std::optional<NodeRef> Parser::parsePower() {
  auto base = parsePostfix();
  if (!base) return std::nullopt;
  if (isOp(tokens, index, "^")) {
    ++index;
    // Going back through parseUnary allows a signed exponent, 2^-1 = 0.5, and groups to the right:
    // 2^3^2 is 2^9 = 512.
    auto exponent = parseUnary();
    if (!exponent) return std::nullopt;
    sawOperation = true;
    return binary("^", *base, *exponent);
  }
  return base;
}

std::optional<NodeRef> Parser::parsePostfix() {
  auto node = parsePrimary();
  if (!node) return std::nullopt;
  while (true) {
    if (isOp(tokens, index, "!")) {
      ++index;
      node = make(Node::Kind::fact, 0, {}, {*node});
      sawOperation = true;
    } else if (isOp(tokens, index, "%")) {
      ++index;
      // What follows decides the meaning of "%". Before an operand it is a remainder, 17 % 5 = 2,
      // bound tighter than a product: 2 * 17 % 5 is 2 * 2 = 4. Otherwise it is a percentage, as in
      // 15% of 80. A sign does not count as an operand, so 10 % -3 is 0.1 - 3.
      if (isKind(tokens, index, Token::Kind::number) || isKind(tokens, index, Token::Kind::ident) ||
          isKind(tokens, index, Token::Kind::lparen)) {
        auto right = parseUnary();
        if (!right) return std::nullopt;
        node = binary("mod", *node, *right);
      } else {
        node = make(Node::Kind::percent, 0, {}, {*node});
      }
      sawOperation = true;
    } else {
      return node;
    }
  }
}

std::optional<NodeRef> Parser::parsePrimary() {
  DepthGuard guard(depth);
  if (depth > kMaxFrames) return std::nullopt;
  if (index >= tokens.size()) {
    ++index;
    return std::nullopt;
  }
  const Token token = tokens[index++];
  switch (token.kind) {
    case Token::Kind::number:
      return num(token.number);
    case Token::Kind::ident: {
      // Becomes a plain number and sets no flag, so "pi" alone holds no operation.
      if (auto c = constants().find(token.text); c != constants().end()) return num(c->second);
      if (!isFunction(token.text)) return std::nullopt;
      sawOperation = true;
      if (!isKind(tokens, index, Token::Kind::lparen)) {
        // Without parentheses the function takes a single operand with its powers and postfix
        // marks: sqrt 16 + 9 is 4 + 9 = 13, sqrt 2^4 is 4. A sign cannot start it, so "sin -1"
        // does not parse.
        auto arg = parsePower();
        if (!arg) return std::nullopt;
        return make(Node::Kind::call, 0, token.text, {*arg});
      }
      ++index;
      std::vector<NodeRef> args;
      if (isKind(tokens, index, Token::Kind::rparen)) {
        ++index;
        // An empty list parses, but every function in the table refuses it, so the value is NaN.
        return make(Node::Kind::call, 0, token.text, {});
      }
      while (true) {
        auto arg = parseExpression();
        if (!arg) return std::nullopt;
        args.push_back(*arg);
        if (isKind(tokens, index, Token::Kind::comma)) {
          ++index;
        } else if (isKind(tokens, index, Token::Kind::rparen)) {
          ++index;
          return make(Node::Kind::call, 0, token.text, std::move(args));
        } else {
          return std::nullopt;
        }
      }
    }
    case Token::Kind::lparen: {
      auto inner = parseExpression();
      // An unclosed parenthesis is refused. The inner node is returned as it is, so 200 + (10%) is
      // still 220.
      if (!inner || !isKind(tokens, index, Token::Kind::rparen)) return std::nullopt;
      ++index;
      return inner;
    }
    default:
      return std::nullopt;
  }
}

std::optional<Evaluation> evaluate(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens || tokens->empty()) return std::nullopt;
  Parser parser{std::move(*tokens)};
  auto root = parser.parseExpression();
  // The parser stops without an error at a token it cannot use; comparing the position with the
  // end is what refuses "2 3" and "2)".
  if (!root || parser.index != parser.tokens.size()) return std::nullopt;
  double v = (*root)->value();
  // Catches the NaN of an invalid operation as well as overflow, as in 10^400.
  if (!std::isfinite(v)) return std::nullopt;
  return Evaluation{v, parser.sawOperation};
}

std::optional<double> value(std::string_view text) {
  auto e = evaluate(text);
  if (!e) return std::nullopt;
  return e->value;
}

}  // namespace kelvo::CalcExpression

// Recursive-descent compiler of the expression language: eleven levels from
// the loosest binding (";") to the tightest (prefix operators and primaries).
// Syntax problems are reported and repaired with empty-string nodes, so a
// slightly wrong configuration value still yields a usable tree.
#include <algorithm>
#include <cstdlib>

#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/scanner.h"

namespace {

using Node = std::unique_ptr<ExpressionNode>;

Node make_string(const char* text) {
  auto node = std::make_unique<ExpressionNode>();
  node->kind = kNodeString;
  result_set_string(node->value, text);
  return node;
}

// Appends child and keeps the parent's height.
void adopt(ExpressionNode& parent, Node child) {
  parent.height = std::max(parent.height, child->height + 1);
  parent.children.push_back(std::move(child));
}

Node make_operator(int op, Node first) {
  auto node = std::make_unique<ExpressionNode>();
  node->kind = kNodeOperator;
  node->op = op;
  if (first) adopt(*node, std::move(first));
  return node;
}

// The variable of that name, created empty when it does not exist yet; nullptr
// when the table is full.
Variable* variable_for(const char* name) {
  if (Variable* v = eval_find_variable(name)) return v;
  eval_set_string(name, "");
  return eval_find_variable(name);
}

// Nesting beyond this (parentheses, arguments) ends the compilation: real
// expressions stay far below it, and it bounds the recursion on bad input.
constexpr int kMaxNesting = 100;

class Parser {
 public:
  explicit Parser(const char* text) : s_(text) {}

  Scanner& scanner() { return s_; }
  Node parse() { return level1(); }
  bool too_deep() const { return too_deep_; }

 private:
  Scanner s_;
  int depth_ = 0;
  bool too_deep_ = false;

  // Ends the compilation of a text nested too deeply.
  Node give_up() {
    if (!too_deep_) log_error("Evaluator: expression nested too deeply in <%s>", s_.expression);
    too_deep_ = true;
    s_.position = nullptr;  // the scanner now reports the end of the input
    s_.next();
    return make_string("");
  }

  // Appends child to parent unless the tree would grow too high.
  void attach(ExpressionNode& parent, Node child) {
    if (child->height + 1 > kMaxTreeHeight) child = give_up();
    adopt(parent, std::move(child));
  }

  // Left-associative binary level: while the token is one of ops, build a node
  // whose children are the operand so far and the next tighter operand. A
  // long chain makes a high tree, so its height is bounded as well.
  template <typename Next>
  Node binary(Next next, std::initializer_list<int> ops) {
    Node left = (this->*next)();
    while (!too_deep_ && s_.kind == kTokenOperator && std::find(ops.begin(), ops.end(), s_.op) != ops.end()) {
      if (left->height + 1 > kMaxTreeHeight) return give_up();
      Node node = make_operator(s_.op, std::move(left));
      s_.next();
      attach(*node, (this->*next)());
      left = std::move(node);
    }
    return left;
  }

  Node level1() {
    if (depth_ >= kMaxNesting) return give_up();
    ++depth_;
    Node node = binary(&Parser::level2, {kOpSequence});
    --depth_;
    return node;
  }

  Node level2() {
    const char* p = s_.position;
    if (s_.kind == kTokenName && p[0] == '=' && p[1] != '=') {
      auto node = make_operator(kOpAssign, nullptr);
      node->variable = variable_for(s_.text.c_str());
      s_.next();  // the name
      s_.next();  // the '='
      attach(*node, level3());
      return node;
    }
    return level3();
  }

  Node level3() {
    Node condition = level4();
    if (!s_.is_op(kOpCondition)) return condition;
    Node node = make_operator(kOpCondition, std::move(condition));
    s_.next();
    attach(*node, level4());
    if (s_.is_op(kOpColon)) {
      s_.next();
      attach(*node, level4());
    } else {
      log_error("Evaluator: syntax error in <%s>: expecting ':' got '%s'", s_.expression, s_.text.c_str());
      attach(*node, make_string(""));
    }
    return node;
  }

  Node level4() { return binary(&Parser::level5, {kOpOr}); }
  Node level5() { return binary(&Parser::level6, {kOpAnd}); }
  Node level6() { return binary(&Parser::level7, {kOpEqual, kOpNotEqual}); }
  Node level7() { return binary(&Parser::level8, {kOpLess, kOpLessEqual, kOpGreater, kOpGreaterEqual}); }
  Node level8() { return binary(&Parser::level9, {kOpPlus, kOpMinus, kOpConcat}); }
  Node level9() { return binary(&Parser::level10, {kOpMultiply, kOpDivide, kOpRemainder}); }
  Node level10() { return binary(&Parser::level11, {kOpPower}); }

  Node level11() {
    int prefix = 0;
    if (s_.is_op(kOpPlus) || s_.is_op(kOpMinus) || s_.is_op(kOpNot)) {
      prefix = s_.op;
      s_.next();
    }
    Node node = primary();
    s_.next();  // the primary's token, or what stands where ')' was expected
    if (prefix != kOpMinus && prefix != kOpNot) return node;
    if (node->height + 1 > kMaxTreeHeight) return give_up();
    return make_operator(prefix == kOpMinus ? kOpNegate : kOpNot, std::move(node));
  }

  Node primary() {
    if (s_.is_op(kOpOpen)) {
      s_.next();
      Node inner = level1();
      if (!s_.is_op(kOpClose)) {
        log_error("Evaluator: unbalanced parentheses in <%s>", s_.expression);
        attach(*inner, make_string(""));
      }
      return inner;
    }
    if (s_.kind == kTokenNumber) {
      auto node = std::make_unique<ExpressionNode>();
      node->kind = kNodeNumber;
      result_set_number(node->value, std::strtod(s_.text.c_str(), nullptr));
      return node;
    }
    if (s_.kind == kTokenString) return make_string(s_.text.c_str());
    if (s_.kind == kTokenName && *s_.position == '(') return call();
    if (s_.kind == kTokenName) {
      auto node = std::make_unique<ExpressionNode>();
      node->kind = kNodeVariable;
      node->variable = variable_for(s_.text.c_str());
      return node;
    }
    log_error("Evaluator: syntax error in <%s>: <%s>", s_.expression, s_.text.c_str());
    return make_string("");
  }

  Node call() {
    const Function* function = eval_find_function(s_.text.c_str());
    Node node;
    if (function == nullptr) {
      log_error("Evaluator: unknown function '%s' in <%s>%s", s_.text.c_str(), s_.expression,
                eval_function_hint(s_.text.c_str()).c_str());
      node = make_string("");
    } else {
      node = std::make_unique<ExpressionNode>();
      node->kind = kNodeFunction;
      node->function = function;
    }
    s_.next();  // the name; the token is now "("
    arguments(*node);
    if (function != nullptr && function->argc != -1 &&
        function->argc != static_cast<int>(node->children.size())) {
      log_error("Evaluator: wrong number of arguments in <%s>", s_.expression);
      while (static_cast<int>(node->children.size()) < function->argc) attach(*node, make_string(""));
    }
    return node;
  }

  void arguments(ExpressionNode& node) {
    for (;;) {
      s_.next();
      if (s_.is_op(kOpClose)) return;
      if (s_.is_op(kOpComma)) {
        log_error("Evaluator: empty argument in <%s>", s_.expression);
        attach(node, make_string(""));
      } else {
        attach(node, level1());
      }
      if (s_.is_op(kOpComma)) continue;
      if (!s_.is_op(kOpClose)) log_error("Evaluator: missing closing brace in <%s>", s_.expression);
      return;
    }
  }
};

}  // namespace

int eval_compile(const char* text, Expression& expression) {
  expression.reset();
  if (text == nullptr) return -1;
  Parser parser(text);
  Scanner& s = parser.scanner();
  s.next();
  if (s.text.empty()) return -1;
  Node tree = parser.parse();
  if (parser.too_deep()) return -1;
  if (!s.text.empty()) {
    log_error("Evaluator: syntax error in <%s>: garbage <%s>", s.expression, s.text.c_str());
    return -1;
  }
  expression = std::move(tree);
  return 0;
}

void eval_free_tree(Expression& expression) { expression.reset(); }

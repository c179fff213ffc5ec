// Post-order evaluation of compiled trees. Every child is evaluated before its
// parent and there is no short-circuit: both sides of "&" and "|" and all three
// parts of a conditional run with their side effects.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "eval/evaluator.h"

namespace {

double number_of(ExpressionNode& node) { return result_to_number(&node.value); }

// Copies the single form of a chosen child (";", "=", "?"); a value holding
// both forms is not expected here and is reported as an internal error.
int take_value(Result& target, const Result& source) {
  // The type is compared for equality, not tested for a bit, so a value with both forms matches
  // neither branch.
  if (source.type == R_NUMBER) {
    result_set_number(target, source.number);
    return 0;
  }
  if (source.type == R_STRING) {
    result_set_string(target, source.string.get());
    return 0;
  }
  log_error("Evaluator: internal error: unhandled type <%d>", source.type);
  result_set_string(target, "");
  return -1;
}

int concatenate(ExpressionNode& node) {
  const char* left = result_text(&node.children[0]->value);
  const char* right = result_text(&node.children[1]->value);
  std::size_t a = std::strlen(left), b = std::strlen(right);
  if (a + b > kResultTextLimit) {
    log_error("Evaluator: warning: text cut to %zu characters", kResultTextLimit);
    // The left text has priority and must be cut first, or the subtraction below could wrap
    // around. With the limit L, a left of L - 3 and a right of 10 characters, all of the left and
    // 3 characters of the right remain.
    a = std::min(a, kResultTextLimit);
    b = kResultTextLimit - a;
  }
  Result& v = node.value;
  // The operands live in the children, so the node's own buffer can take the
  // joined text directly.
  result_reserve_text(v, a + b);
  std::memcpy(v.string.get(), left, a);
  std::memcpy(v.string.get() + a, right, b);
  v.string[a + b] = '\0';
  v.type = R_STRING;
  // Nodes live on between evaluations, so a number from an earlier one must not remain beside the
  // new text.
  v.number = 0;
  return 0;
}

double divide(double left, double right, bool remainder) {
  if (right == 0) {
    log_error("Evaluator: warning: division by zero");
    return 0;
  }
  // fmod works on fractions and takes the sign of the left operand: 5.5 and 2 give 1.5, -7 and 3
  // give -1.
  return remainder ? std::fmod(left, right) : left / right;
}

// Works only on child values that evaluate has already computed. A missing operand read through
// arg counts as 0, but the sequence, assignment, condition and concatenation cases index children
// directly and need them present.
int evaluate_operator(ExpressionNode& node) {
  auto arg = [&node](std::size_t i) -> double {
    return i < node.children.size() ? number_of(*node.children[i]) : 0.0;
  };
  Result& v = node.value;
  switch (node.op) {
    case kOpSequence: return take_value(v, node.children[1]->value);
    case kOpAssign: {
      const Result& child = node.children[0]->value;
      // The variable is stored at once, so parts of the tree evaluated later see it: "a = 2; a *
      // 3" gives 6.
      if (node.variable != nullptr) result_copy(node.variable->value, child);
      return take_value(v, child);
    }
    // Both branches have run by now; this only picks a value. With 0 as the condition, child 2 is
    // taken.
    case kOpCondition: return take_value(v, node.children[arg(0) != 0 ? 1 : 2]->value);
    case kOpOr: result_set_number(v, (arg(0) != 0 || arg(1) != 0) ? 1 : 0); return 0;
    case kOpAnd: result_set_number(v, (arg(0) != 0 && arg(1) != 0) ? 1 : 0); return 0;
    // Comparisons are numeric, even when the operands hold text, and yield 1 or 0.
    case kOpEqual: result_set_number(v, arg(0) == arg(1)); return 0;
    case kOpNotEqual: result_set_number(v, arg(0) != arg(1)); return 0;
    case kOpLess: result_set_number(v, arg(0) < arg(1)); return 0;
    case kOpLessEqual: result_set_number(v, arg(0) <= arg(1)); return 0;
    case kOpGreater: result_set_number(v, arg(0) > arg(1)); return 0;
    case kOpGreaterEqual: result_set_number(v, arg(0) >= arg(1)); return 0;
    case kOpPlus: result_set_number(v, arg(0) + arg(1)); return 0;
    case kOpMinus: result_set_number(v, arg(0) - arg(1)); return 0;
    case kOpMultiply: result_set_number(v, arg(0) * arg(1)); return 0;
    case kOpNegate: result_set_number(v, -arg(0)); return 0;
    case kOpConcat: return concatenate(node);
    case kOpDivide: result_set_number(v, divide(arg(0), arg(1), false)); return 0;
    case kOpRemainder: result_set_number(v, divide(arg(0), arg(1), true)); return 0;
    case kOpPower: result_set_number(v, std::pow(arg(0), arg(1))); return 0;
    case kOpNot: result_set_number(v, arg(0) == 0 ? 1 : 0); return 0;
    default:
      log_error("Evaluator: internal error: unhandled operator <%d>", node.op);
      result_set_string(v, "");
      return -1;
  }
}

int call_function(ExpressionNode& node) {
  // Slots beyond the given arguments stay null.
  Result* argv[kMaxArguments] = {};
  int given = static_cast<int>(std::min<std::size_t>(node.children.size(), kMaxArguments));
  for (int i = 0; i < given; ++i) argv[i] = &node.children[i]->value;
  result_clear(node.value);
  // A function with a fixed count is told that count, not the number of children; one registered
  // with -1 gets the number given, capped at kMaxArguments.
  int argc = node.function->argc == -1 ? given : node.function->argc;
  node.function->callback(node.value, argc, argv);
  return 0;
}

// A failing child does not stop its siblings or its parent: the work goes on with the empty string
// it left, and -1 is passed up to the root. Recursion goes one call deep per tree level, which
// kMaxTreeHeight bounds.
int evaluate(ExpressionNode& node) {
  int status = 0;
  for (auto& child : node.children) {
    if (evaluate(*child) < 0) status = -1;
  }
  switch (node.kind) {
    // Constants already hold their value, so there is nothing to compute.
    case kNodeNumber:
    case kNodeString: return status;
    case kNodeVariable:
      if (node.variable != nullptr) {
        // A copy, so an assignment further right does not alter an operand already read: with a at
        // 1, "a + (a = 5)" gives 6.
        result_copy(node.value, node.variable->value);
      } else {
        result_set_string(node.value, "");
      }
      return status;
    case kNodeFunction: return call_function(node) < 0 ? -1 : status;
    case kNodeOperator: return evaluate_operator(node) < 0 ? -1 : status;
    default:
      log_error("Evaluator: internal error: unhandled token <%d>", node.kind);
      result_set_string(node.value, "");
      return -1;
  }
}

}  // namespace

int eval_tree(const Expression& expression, Result& result) {
  result_clear(result);
  if (!expression) {
    result_set_string(result, "");
    return 0;
  }
  int status = evaluate(*expression);
  // The root's value is copied rather than moved out, because the tree keeps its buffers for the
  // next evaluation. This also happens when status is -1, so the caller still gets a result.
  const Result& root = expression->value;
  result.type = root.type;
  result.number = root.number;
  if (root.size > 0 && root.string) {
    result_new_buffer(result, root.size);
    std::memcpy(result.string.get(), root.string.get(), static_cast<std::size_t>(root.size));
  }
  return status;
}

// The expression language: variables, the function table and compiled trees.
//
// Expressions are compiled once (eval_compile) and evaluated on every tick
// (eval_tree). Every node keeps its own value buffer between evaluations and
// refers directly to its variable slot or function entry, so evaluation does
// no lookups. Messages are logged at level 0 and begin with "Evaluator: ".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "eval/result.h"

inline constexpr int kMaxArguments = 10;
inline constexpr int kVariableSlots = 255;

// Fills result. For a fixed argument count, argc is that count; for functions
// registered with -1 it is the number of arguments given (at most 10). The
// arguments belong to the tree: a callback may convert them but must not keep
// them.
using FunctionCallback = void (*)(Result& result, int argc, Result* argv[]);

struct Variable {
  std::string name;
  Result value;
};

struct Function {
  std::string name;
  int argc;  // -1: any number of arguments
  FunctionCallback callback;
};

// Node kinds and operator codes of a compiled tree.
enum NodeKind : int32_t { kNodeNumber = 2, kNodeString = 3, kNodeOperator = 4, kNodeVariable = 5, kNodeFunction = 6 };

enum OperatorCode : int32_t {
  kOpSequence = 1, kOpAssign, kOpCondition, kOpColon, kOpOr, kOpAnd, kOpEqual, kOpNotEqual,
  kOpLess, kOpLessEqual, kOpGreater, kOpGreaterEqual, kOpPlus, kOpMinus, kOpNegate, kOpConcat,
  kOpMultiply, kOpDivide, kOpRemainder, kOpPower, kOpNot, kOpOpen, kOpComma, kOpClose,
};

struct ExpressionNode {
  int32_t kind = 0;
  int32_t op = 0;
  Result value;
  Variable* variable = nullptr;   // variable references and assignments
  const Function* function = nullptr;  // function calls
  int32_t height = 1;                  // levels of this subtree, itself included
  std::vector<std::unique_ptr<ExpressionNode>> children;
};

// A compiled expression: owns its root node; empty when nothing compiled.
using Expression = std::unique_ptr<ExpressionNode>;

// Variables. eval_set_variable returns 1 when an existing variable changed,
// 0 when a new slot was taken, -1 when all slots are in use.
int eval_set_variable(const char* name, const Result& value);
int eval_set_number(const char* name, double value);
int eval_set_string(const char* name, const char* value);
// The variable of that exact name, or nullptr.
Variable* eval_find_variable(const char* name);
void eval_free_variables();

// Functions. Names may carry one "::" (for example "netdev::fast").
int eval_add_function(const char* name, int argc, FunctionCallback callback);
const Function* eval_find_function(const char* name);
// The names of every registered function, in the table's sorted order.
std::vector<std::string> eval_function_names();
void eval_free_functions();
// Gives every registered function that keep refuses the callback stub: the
// configuration check evaluates settings this way without reading a data
// source or running a command.
void eval_replace_callbacks(bool (*keep)(const std::string& name), FunctionCallback stub);
// "; did you mean 'proc_stat::cpu'?" naming the registered functions nearest
// to an unknown name, or "" when none is near.
std::string eval_function_hint(const char* name);

// Trees are at most this many levels high, whatever operators built them:
// evaluation and release recurse once per level.
inline constexpr int kMaxTreeHeight = 1000;

// Compiles text into expression. Returns 0 when the whole text was consumed
// (syntax problems are reported and repaired along the way), or -1 with the
// expression left empty for an absent, blank or only partly consumed text.
int eval_compile(const char* text, Expression& expression);

// Evaluates the tree into the caller's result (cleared first). An empty
// expression gives the empty string. Returns 0, or -1 after an internal error.
int eval_tree(const Expression& expression, Result& result);

void eval_free_tree(Expression& expression);

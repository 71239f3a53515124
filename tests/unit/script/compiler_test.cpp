// The run-time compiler: tokens, name resolution, the grammar on parse trees,
// constant folding and local names, every compile error with its line and
// position, and small programs compiled and run on the machine.
#include <gtest/gtest.h>

#include "unit/world_reset.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_vars.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/compiler.h"
#include "script/constants.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/lexer.h"
#include "script/parse_tree.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "script/variables.h"
#include "script/vm.h"
#include "script/vm_verify.h"

namespace {

void TestAdd2(ScriptValue* result, CObjInstance*, CObjInstance*, int, ScriptValue* args) {
  result->real = args[0].Real() + args[1].Real();
}
// Returns the number of arguments it was given, so a program's result shows how many reached the
// function.
void TestAny(ScriptValue* result, CObjInstance*, CObjInstance*, int argc, ScriptValue*) { result->real = argc; }

class Compiler : public WorldTest {
 protected:
  // The two functions are registered after the base set-up and before each test. One has a fixed
  // count of 2, which lets the tests provoke a wrong count; the other takes a varying number.
  void SetUp() override {
    WorldTest::SetUp();
    FunctionRegistry_Add("add2", TestAdd2, 2);
    FunctionRegistry_Add("any", TestAny, kAnyArgCount);
  }

  // The rewritten tree of a program that compiles; the error text otherwise.
  static std::string Tree(const std::string& text, bool expression = false) {
    CCode code(text, expression);
    // A failed compile comes back as text starting with "error: ", so tests that expect failure
    // search for that prefix instead of needing a second helper.
    if (!code.Compile("t")) return "error: " + Code_PendingErrorText();
    return ParseTree_Print(*code.Tree());
  }
  // The statements of a program's root block, without "(block ...)".
  static std::string Body(const std::string& text) {
    const std::string t = Tree(text);
    if (t.rfind("(block ", 0) != 0) return t;
    // Seven characters go from the front and the closing parenthesis from the end, hence the 8:
    // "(block (exit))" has 14 characters and gives the 6 of "(exit)". Text that does not start
    // with a block, such as an error, is returned whole above.
    return t.substr(7, t.size() - 8);
  }

  // The result of running a compiled program (its return value) or expression.
  static ScriptValue Run(const std::string& text, bool expression = false) {
    CCode code(text, expression);
    ScriptValue result;
    // The error state outlives a run, so it is reset here for the check after Code_Run to speak of
    // this program alone.
    Error_ResetForTests();
    EXPECT_TRUE(code.Compile("run")) << text << "\n" << Code_PendingErrorText();
    // A program that generates nothing and an expression folded to a constant have no bytecode, so
    // there is nothing to verify, but they are still run. Everything else must pass the verifier
    // before the machine sees it.
    if (code.Bytecode()) {
      std::string why;
      EXPECT_TRUE(VM_Verify(*code.Bytecode(), &why)) << text << "\n" << why;
    }
    EXPECT_TRUE(Code_Run(nullptr, nullptr, &code, &result));
    EXPECT_FALSE(Error_Occurred()) << text << "\n" << Error_LastText();
    return result;
  }
  static double RunReal(const std::string& text, bool expression = false) {
    // The caller of Run owns the result, which may hold text, so the number is read out before the
    // value is freed.
    ScriptValue v = Run(text, expression);
    const double r = v.Real();
    ScriptValue_Free(&v);
    return r;
  }
};

// Gives the token kinds alone, with the end token last. The return value of the tokenizer is
// dropped, so a text that fails shows up as a wrong list of kinds.
std::vector<int32_t> Kinds(const std::string& text) {
  CompileContext context;
  std::vector<Token> tokens;
  Lexer_Tokenize(&context, text, &tokens);
  std::vector<int32_t> kinds;
  for (const Token& t : tokens) kinds.push_back(t.kind);
  return kinds;
}

TEST(Lexer, CutsSymbolsKeywordsAndNumbers) {
  struct Case {
    const char* text;
    std::vector<int32_t> kinds;
  };
  const Case cases[] = {
      {"a=b", {0, 101, 0, -2}},
      {"a==b", {0, 206, 0, -2}},
      {"a:=b", {0, 101, 0, -2}},
      {"x=-1", {0, 101, 211, 1, -2}},
      {"%=", {215, 101, -2}},
      {"a<>b != c", {0, 207, 0, 207, 0, -2}},
      {"If if globalvarx globalvar", {0, 13, 0, 30, -2}},
      {"{ begin } end", {11, 11, 12, 12, -2}},
      {"a && b || c ^^ d and or xor not !", {0, 201, 0, 202, 0, 216, 0, 201, 202, 216, 203, 203, -2}},
      {"<< >> <= >= | & ^ ~ div mod", {221, 222, 205, 208, 217, 218, 219, 220, 214, 215, -2}},
      {"+= -= *= /= |= &= ^=", {102, 103, 104, 105, 114, 115, 116, -2}},
      {"( ) ; , [ ] . :", {106, 107, 108, 109, 110, 111, 112, 113, -2}},
      {"a // note\nb", {0, 0, -2}},
      {"a /* x */ b /*/ c", {0, 0, 0, -2}},
      {"a /*/ b */ c", {0, 0, 212, 213, 0, -2}},
      {"a /* b", {0, -2}},
      {"\xC3\xA9 a", {0, -2}},
      {"'say \"hi\"'", {2, -2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kinds(c.text), c.kinds) << c.text;
}

TEST(Lexer, NumbersStringsAndPositions) {
  CompileContext context;
  std::vector<Token> t;
  ASSERT_TRUE(Lexer_Tokenize(&context, ".5 5. 1.2.3 $1F $ 'ab\"c' \"x", &t));
  // A number takes one point, so 1.2.3 splits into 1.2 and .3. The last string has no closing
  // quote and runs on into the blanks added at the end of the scan, which is why its text is x and
  // two blanks.
  const std::vector<std::string> texts = {".5", "5.", "1.2", ".3", "$1F", "$", "ab\"c", "x  "};
  ASSERT_EQ(t.size(), texts.size() + 1);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(t[i].text, texts[i]) << i;
  EXPECT_EQ(t[6].position, 19) << "just after the opening quote";
  EXPECT_EQ(t.back().kind, kTokEnd);
  // The text is 27 characters long, and with the three blanks the end is at 30.
  EXPECT_EQ(t.back().position, 30) << "the end of the scan: the text and three blanks";

  // A name of 600 characters must come through whole, with no cut at a fixed buffer size.
  const std::string longName(600, 'n');
  ASSERT_TRUE(Lexer_Tokenize(&context, longName + "=1", &t));
  EXPECT_EQ(t[0].text, longName);

  EXPECT_FALSE(Lexer_Tokenize(&context, "a = #", &t));
  EXPECT_EQ(context.message, "Unexpected symbol.");
  // The context counts from 0, so the # is at 4; the error texts tested further down count from 1.
  EXPECT_EQ(context.position, 4);
}

TEST(Lexer, NumbersAreCorrectlyRounded) {
  EXPECT_EQ(Lexer_NumberValue("0.1"), 0.1);
  EXPECT_EQ(Lexer_NumberValue("0.3"), 0.3) << "not 3 x 0.1";
  EXPECT_EQ(Lexer_NumberValue("0.7"), 0.7);
  EXPECT_EQ(Lexer_NumberValue("1.5"), 1.5);
  EXPECT_EQ(Lexer_NumberValue("5."), 5.0);
  EXPECT_EQ(Lexer_NumberValue(".25"), 0.25);
  EXPECT_EQ(Lexer_NumberValue("123456789012345678901234567890"), 1.2345678901234568e29);
  EXPECT_EQ(Lexer_NumberValue("$FF"), 255.0);
  EXPECT_EQ(Lexer_NumberValue("$1f"), Lexer_NumberValue("$1F"));
  EXPECT_EQ(Lexer_NumberValue("$"), 0.0);
  // Eighteen hexadecimal digits are 72 bits, more than a 64-bit integer holds, so the value has to
  // be built up as a double.
  EXPECT_EQ(Lexer_NumberValue("$FFFFFFFFFFFFFFFFFF"), 0xFFFFFFFFFFFFFFFFFFp0);
  // Values beyond the range of a double become infinity at the top and 0 at the bottom, with no
  // error.
  EXPECT_TRUE(std::isinf(Lexer_NumberValue(std::string(400, '9'))));
  EXPECT_EQ(Lexer_NumberValue("0." + std::string(400, '0') + "1"), 0.0);
}

TEST_F(Compiler, NamesResolveToFunctionsConstantsAndVariables) {
  // The trees print a variable as its name, @ and the instance it belongs to; a plain name gets
  // -6. The constant's name is already replaced by its number.
  EXPECT_EQ(Body("x = add2(1, c_white)"), "(= x@-6 (call add2 1 16777215))");
  // A name used as a variable enters the table even when compiling fails later.
  // Names live for the process: a repeated run takes a new one.
  static int run = 0;
  const std::string fresh = "tw_never_seen_before_name" + std::to_string(run++);
  // A lookup does not add the name, so -1 here shows that it is still unknown before the compile.
  EXPECT_EQ(VariableName_Lookup(fresh), -1);
  EXPECT_EQ(Tree(fresh + " = ;").find("error:"), 0u);
  EXPECT_GE(VariableName_Lookup(fresh), kFirstUserVariableId);
  EXPECT_EQ(Body("x = 'it''s'").find("error:"), 0u) << "no escapes: two strings";
}

TEST_F(Compiler, GrammarRulesShowOnTheTree) {
  struct Case {
    const char* text;
    const char* body;
  };
  // The printed tree has already been through the folding pass, so return 1 + 2 shows as 3. Commas
  // between var names and semicolons in a for header may be left out: both for loops below give
  // the same tree. Extra semicolons inside a block leave no statement behind.
  const Case cases[] = {
      // "=" compares inside expressions; the statement's first "=" assigns.
      {"if x = 1 then y = 2", "(if (= x@-6 1) (= y@-6 2))"},
      {"x = a = b", "(= x@-6 (= a@-6 b@-6))"},
      // &&, || and ^^ share one level, left to right.
      {"x = a || b && c", "(= x@-6 (&& (|| a@-6 b@-6) c@-6))"},
      {"x = a && b ^^ c || d", "(= x@-6 (|| (^^ (&& a@-6 b@-6) c@-6) d@-6))"},
      // Comparisons bind looser than the bitwise operators.
      {"x = a & b == c | d", "(= x@-6 (== (& a@-6 b@-6) (| c@-6 d@-6)))"},
      {"x = a < b << c + d * e", "(= x@-6 (< a@-6 (<< b@-6 (+ c@-6 (* d@-6 e@-6)))))"},
      {"x = a - b - c", "(= x@-6 (- (- a@-6 b@-6) c@-6))"},
      // A unary operator takes the whole dot chain, and binds tighter than *.
      {"x = -a.b", "(= x@-6 (- (. a@-6 b)))"},
      {"x = -a * b", "(= x@-6 (* (- a@-6) b@-6))"},
      {"x = !a.b[1] = c", "(= x@-6 (= (! (. a@-6 b [1])) c@-6))"},
      {"a.b.c = 1", "(= (. (. a@-6 b) c) 1)"},
      {"a[i, j] = 1", "(= (. -6 a [i@-6 j@-6]) 1)"},
      {"var a b; a = b", "(var a b) (= a@-7 b@-7)"},
      {"for (i = 0 i < 3 i += 1) x = i", "(for (= i@-6 0) (< i@-6 3) (+= i@-6 1) (= x@-6 i@-6))"},
      {"for (i = 0; i < 3; i += 1) x = i", "(for (= i@-6 0) (< i@-6 3) (+= i@-6 1) (= x@-6 i@-6))"},
      {"while a do b = 1", "(while a@-6 (= b@-6 1))"},
      {"do a = 1 until a", "(do (= a@-6 1) a@-6)"},
      {"with other do x = 1", "(with -2 (= x@-6 1))"},
      {"repeat 3 {x += 1;;}", "(repeat 3 (block (+= x@-6 1)))"},
      {"switch x { case 1: case y: default: break }",
       "(switch x@-6 (case-const 1) (case y@-6) (default) (break))"},
      {"exit; continue; return 1 + 2", "(exit) (continue) (return 3)"},
      {";", "(nothing)"},
      {"begin x = 1 end", "(= x@-6 1)"},
      {"x = any()", "(= x@-6 (call any))"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.text), c.body) << c.text;
  // A semicolon after the closing brace is accepted, while another statement there is an error, as
  // the table of errors shows.
  EXPECT_EQ(Tree("{ x = 1 };"), "(block (= x@-6 1))") << "one block is the program";
  // An empty expression is not an error; it stands for the constant 0.
  EXPECT_EQ(Tree("", true), "0");
  EXPECT_EQ(Tree("a + 1 )( junk", true), "(+ a@-6 1)") << "tokens after the expression are ignored";
}

TEST_F(Compiler, TreePassFoldsConstantsAndMakesLocalsAndSimpleVariables) {
  struct Case {
    const char* text;
    const char* body;
  };
  // Folding needs constants on both sides: y / 0 is left for the run, while 1 / 0 is refused by
  // the compiler. In the sum, -2 + -1 + 1 gives -2, since 0.4 counts as false. A var makes locals
  // (-7) only of the uses after it. A constant instance is rounded with halves going to the even
  // number, so 1.5 and 2.5 both become 2. An array element, or a variable of an instance known
  // only at run time, stays a dot node.
  const Case cases[] = {
      {"x = 2 * 3 + 1", "(= x@-6 7)"},
      {"x = 'a' + \"b\"", "(= x@-6 \"ab\")"},
      {"x = 2 * 'ab'", "(= x@-6 \"abab\")"},
      // a repeat past the fold limit is left to the run
      {"x = 40000 * 'ab'", "(= x@-6 (* 40000 \"ab\"))"},
      {"x = -(2) + ~0 + !0.4", "(= x@-6 -2)"},
      {"x = y / 0", "(= x@-6 (/ y@-6 0))"},
      {"var i; i = 0", "(var i) (= i@-7 0)"},
      {"i = 0; var i", "(= i@-6 0) (var i)"},
      {"x = other.x + global.y + (1.5).z + (2.5).w", "(= x@-6 (+ (+ (+ x@-2 y@-5) z@2) w@2))"},
      {"x = self.a[0]", "(= x@-6 (. -1 a [0]))"},
      {"x = a.b", "(= x@-6 (. a@-6 b))"},
      {"case 3: case y:", "(case-const 3) (case y@-6)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.text), c.body) << c.text;

  CCode expr(std::string("3+4"), true);
  ASSERT_TRUE(expr.Compile("e"));
  // An expression folded down to one value changes its kind, and the value is read from Constant()
  // with no bytecode made.
  EXPECT_EQ(expr.Kind(), CCode::kConstantExpression);
  EXPECT_EQ(expr.Constant().real, 7.0);
  EXPECT_EQ(expr.Bytecode(), nullptr);
}

// Every compile error with its line and position (counted from 1) as the
// error text gives them.
TEST_F(Compiler, EveryErrorNamesItsLineAndPosition) {
  struct Case {
    const char* text;
    const char* message;
    int line;
    int position;
  };
  // Where the text ends too early the position is one past its last character: "x = add2(1" has 10
  // characters and reports 11. A wrong argument count points at the function's name, not at the
  // arguments, and 17 arguments are too many even for a function that takes any number. Two-sided
  // operators report their right operand, so 1 / 0 gives position 9. A string's place is just
  // after its opening quote, hence 6 for 'abc'.x.
  const Case cases[] = {
      {"x = 1 # 2", "Unexpected symbol.", 1, 7},
      {"x = 1\ny = ?", "Unexpected symbol.", 2, 5},
      {"x = nothing_called_this(1)", "Unknown function or script: nothing_called_this", 1, 5},
      {"x = add2(1", "Symbol ) expected.", 1, 11},
      {"x = add2(1 2)", "Symbol , or ) expected.", 1, 12},
      {"x = add2(1)", "Wrong number of arguments to function or script.", 1, 5},
      {"x = any(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", "Wrong number of arguments to function or script.", 1, 5},
      {"x = a.if", "Variable name expected.", 1, 7},
      {"5 = 3", "Variable name expected.", 1, 1},
      {"x = a[1 2]", "Symbol , or ] expected.", 1, 9},
      {"x = a[1", "Symbol ] expected.", 1, 8},
      {"x = a[1,2,3]", "Only 1- and 2-dimensional arrays are supported.", 1, 12},
      {"x = * 2", "Unexpected symbol in expression.", 1, 5},
      {"x = (1 + 2", "Symbol ) expected.", 1, 11},
      {"x\n+ 1", "Assignment operator expected.", 2, 1},
      {"var q, argument_count", "Cannot redeclare a builtin variable.", 1, 8},
      {"switch x { case 1 x = 2 }", "Symbol : expected.", 1, 19},
      {"switch x { default x = 2 }", "Symbol : expected.", 1, 20},
      {"switch x case 1:", "Symbol {  expected.", 1, 10},
      {"switch x { case 1: y = 2", "Symbol  } expected.", 1, 25},
      {"{ x = 1", "Symbol  } expected.", 1, 8},
      {"do x = 1 while x", "Keyword until expected.", 1, 10},
      {"for i = 0", "Symbol ( expected.", 1, 5},
      {"for (i = 0; i < 1; i += 1 x = 2", "Symbol ) expected.", 1, 27},
      {"if x", "Unexpected end of code reached.", 1, 5},
      {"{ x = 1 } y = 2", "Program ends before end of the code.", 1, 11},
      {"x = 1 / 0", "Division by 0.", 1, 9},
      {"x = 5 mod 0", "Modulo by 0.", 1, 11},
      {"x = 'a' - 1", "Wrong type of arguments to -.", 1, 11},
      {"x = 'a' ^^ 1", "Wrong type of arguments for ^^.", 1, 12},
      {"x = -'a'", "Wrong type of arguments to unary operator.", 1, 5},
      {"x = 'a' < 1", "Cannot compare arguments.", 1, 11},
      {"x = 'abc'.x", "Left hand side must be a real value.", 1, 6},
  };
  for (const Case& c : cases) {
    // Nothing here clears the pending error between cases. Since a second report does not replace
    // the first, each Compile has to drop the old error itself, or every case after the first
    // would see the wrong text.
    CCode code(c.text, false);
    EXPECT_FALSE(code.Compile("t")) << c.text;
    char expected[256];
    std::snprintf(expected, sizeof expected, "at position %d: %s", c.position, c.message);
    const std::string& text = Code_PendingErrorText();
    EXPECT_EQ(text.rfind("Error in code at line " + std::to_string(c.line) + ":\n", 0), 0u) << c.text << "\n" << text;
    // A blank line divides the quoted source from the position, so the last one marks where the
    // part to compare begins.
    EXPECT_EQ(text.substr(text.rfind("\n\n") + 2), expected) << c.text;
    // The same place and message apart, as tw-pack reports them.
    const CodeErrorPlace& place = Code_PendingErrorPlace();
    EXPECT_EQ(place.line, c.line) << c.text;
    EXPECT_EQ(place.column, c.position) << c.text;
    EXPECT_EQ(place.message, c.message) << c.text;
  }
  CCode code(std::string("x = 1"), false);
  ASSERT_TRUE(code.Compile("t"));
  // A code object can be compiled once; the second call fails even though the first succeeded and
  // the text is the same.
  EXPECT_FALSE(code.Compile("t"));
  EXPECT_NE(Code_PendingErrorText().find("Internal Error: Recompiling compiled code."), std::string::npos);
}

// Each text nests in its own way: parentheses, a dot chain, a long sum, unary operators and ifs
// without end. The chain and the sum look flat, but operators group to the left, so their trees
// are as deep as they are long. All must be stopped by the depth limit before recursion uses up
// the stack.
TEST_F(Compiler, HostileTextEndsInAnErrorNotACrash) {
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_NE(Tree("x = " + deep).find("Code is nested too deeply."), std::string::npos);
  std::string chain = "x = a";
  for (int i = 0; i < 50000; ++i) chain += ".a";
  EXPECT_NE(Tree(chain).find("Code is nested too deeply."), std::string::npos);
  std::string sum = "x = a";
  for (int i = 0; i < 50000; ++i) sum += "+a";
  EXPECT_NE(Tree(sum).find("Code is nested too deeply."), std::string::npos);
  std::string minus = "x = " + std::string(50000, '-') + "a";
  EXPECT_NE(Tree(minus).find("Code is nested too deeply."), std::string::npos);
  std::string ifs;
  for (int i = 0; i < 50000; ++i) ifs += "if a ";
  EXPECT_NE(Tree(ifs + "x = 1").find("Code is nested too deeply."), std::string::npos);
  // Deep, but within the bound: right-nested operands keep values pending.
  std::string nested = "x = ";
  // Each a waits on the machine's stack while the parenthesis to its right is worked out. 300
  // levels must still compile, so a lower depth limit would fail here.
  for (int i = 0; i < 300; ++i) nested += "a + (";
  nested += "a" + std::string(300, ')');
  EXPECT_EQ(Tree(nested).find("error:"), std::string::npos);
  std::string calls = "x = ";
  // Arguments go last first, so the rest wait while each first one is made.
  for (int i = 0; i < 120; ++i) calls += "any(";
  calls += "1";
  for (int i = 0; i < 120; ++i) calls += ",2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)";
  EXPECT_NE(Tree(calls).find("Expression is too complex."), std::string::npos);
}

TEST_F(Compiler, AHundredThousandNamesInOneVarListCompile) {
  // Each name is looked up (and most added) as the list is read; a walk of
  // the whole name table for each made this minutes long.
  std::string text = "var ";
  for (int i = 0; i < 100000; ++i) text += (i ? ", many_" : "many_") + std::to_string(i);
  text += "; many_0 = 2; many_99999 = 5; return many_0 * many_99999";
  EXPECT_EQ(RunReal(text), 10);
  const int first = VariableName_Lookup("many_0");
  ASSERT_GE(first, kFirstUserVariableId);
  // New names get consecutive ids in the order they are read, so the last is 99999 above the
  // first. The check would fail if a name were skipped or added twice.
  EXPECT_EQ(VariableName_Lookup("many_99999"), first + 99999);
  EXPECT_STREQ(VariableName_FromID(first + 50000), "many_50000");
}

TEST_F(Compiler, ProgramsRunOnTheMachine) {
  struct Case {
    const char* text;
    double result;
  };
  // Some results rest on rules that are easy to break. A repeat count loses its fraction, so 2.7
  // runs twice and adds 20, and 0 or -3 runs nothing. In do, continue goes to the until test: i
  // passes 1 and 2, then 3 becomes 13. A default is taken where it stands, so a case 1 after it is
  // not reached and w is 5. A continue inside a switch belongs to the loop around it. A right
  // shift keeps the sign: -7 >> 1 is -4, and the sum is 1 + 0 + 1 - 1 - 4 + 16 = 13.
  const Case cases[] = {
      {"var a; a = 2 + 3 * 4; return a", 14},
      {"var a, b; a = 7; b = 2; return a div b * 10 + a mod b", 31},
      {"var s; s = 0; var i; for (i = 0; i < 5; i += 1) s += i; return s", 10},
      {"var n; n = 0; repeat (0) n += 1; repeat (-3) n += 1; repeat (2.7) n += 10; return n", 20},
      {"var n; n = 0; repeat (3) { n += 1; continue; n += 100 } return n", 3},
      {"var i; i = 0; while (true) { i += 1; if i >= 4 break } return i", 4},
      {"var i; i = 0; do { i += 1; if i < 3 continue; i += 10 } until i > 5; return i", 13},
      {"var u, w; w = 0; u = 2; switch (u) { case 1: case 2: w = 1; break; case 3: w = 3 } return w", 1},
      {"var w; w = 0; switch (9) { case 1: w = 1; case 9: } return w", 0},
      {"var w; w = 0; switch (1) { default: w = 5; break; case 1: w = 1 } return w", 5},
      {"var w, i; w = 0; for (i = 0; i < 3; i += 1) switch (i) { case 1: continue; default: w += 1 } return w", 2},
      {"var a; a[1, 2] = 5; a[0] = 1; return a[1, 2] + a[0]", 6},
      {"var a; a = 6; a |= 1; a &= 5; a ^= 3; return a", 6},
      {"var a; a = 5; a -= 1; a *= 3; a /= 4; return a", 3},
      {"globalvar g; g = 4; global.h = 3; return g * global.h", 12},
      {"return add2(2, 3) + any(1, 2, 3)", 8},
      {"if 1 < 2 and 3 > 4 return 1 else return 2", 2},
      {"return (5 > 3) + !(2 = 2) + (1 xor 0) + ~0 + (-7 >> 1) + (1 << 4)", 13},
      {"var a; a = 0.5; return a * 4 - 70000 + 5000000000 - 5000000000 + 70000", 2},
      {"with (noone) { return 1 } return 2", 2},
      {"var i; i = 0; with (noone) { i += 1; break; i += 10 } return i", 0},
      {"var a, b; a = 1; b = 2; return a < b && b < 3 || a > 5", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(RunReal(c.text), c.result) << c.text;

  // A text too long to make, where no run gets to it, does not stop the compile or the run.
  EXPECT_EQ(RunReal("var s; s = 1; if (s < 0) s = 2000000000 * 'ab'; return s"), 1);
  // This repeat is past the fold limit, so the machine makes the text: 40000 times two characters.
  ScriptValue big = Run("return 40000 * 'ab'");
  EXPECT_EQ(std::strlen(big.Text()), 80000u);
  ScriptValue_Free(&big);
  ScriptValue text = Run("var t; t = 'ab'; t += \"c\"; return t");
  EXPECT_STREQ(text.Text(), "abc");
  ScriptValue_Free(&text);
  EXPECT_EQ(RunReal("add2(1, 2) * 0.5 + 0.25", true), 1.75);
}

TEST_F(Compiler, GeneratedCodeHasTheSpecifiedShape) {
  CCode five(std::string("x = 5"), false);
  ASSERT_TRUE(five.Compile("t"));
  ASSERT_NE(five.Bytecode(), nullptr);
  // Three words of 4 bytes: the push with 5 inside the instruction, the pop, and the variable
  // reference that belongs to the pop.
  ASSERT_EQ(five.Bytecode()->Size(), 12);
  EXPECT_EQ(five.Bytecode()->WordAt(0), VM_Word(kOpPush, kVMImmediate, 0, 5));
  EXPECT_EQ(five.Bytecode()->WordAt(4), VM_Word(kOpPop, kVMVariable, kVMInt, -6));
  EXPECT_EQ(five.Bytecode()->WordAt(8) & VariableRef::kFlagMask, VariableRef::kNoIndex | VariableRef::kImmediateInstance);

  struct Case {
    const char* text;
    uint8_t type;
  };
  // A constant too big for the instruction word follows it in the smallest type that fits: 70000
  // as an int, 5000000000, which is past 32 bits, as a long, and a fraction as a double.
  const Case pushes[] = {{"x = 70000", kVMInt}, {"x = 5000000000", kVMLong}, {"x = 0.5", kVMDouble}};
  for (const Case& c : pushes) {
    CCode code(std::string(c.text), false);
    ASSERT_TRUE(code.Compile("t"));
    EXPECT_EQ(code.Bytecode()->WordAt(0), VM_Word(kOpPush, c.type, 0, 0)) << c.text;
  }
  // Nothing is generated for globalvar alone; the name is declared at once.
  const int id = VariableName_ToID("tw_compiled_global");
  // Giving a name an id does not declare it as a global; the compile below does that, without the
  // program being run.
  EXPECT_FALSE(GlobalVar_IsDeclared(id));
  CCode decl(std::string("globalvar tw_compiled_global;"), false);
  ASSERT_TRUE(decl.Compile("t"));
  EXPECT_EQ(decl.Bytecode(), nullptr);
  EXPECT_TRUE(GlobalVar_IsDeclared(id));
  // An instance id beyond what an immediate holds goes through the stack.
  CCode far(std::string("(250000).x = 1"), false);
  ASSERT_TRUE(far.Compile("t"));
  std::string why;
  EXPECT_TRUE(VM_Verify(*far.Bytecode(), &why)) << why;
  // The value 1 is pushed by the word at 0, then the instance id, so the order on the stack is
  // value first and instance on top.
  EXPECT_EQ(far.Bytecode()->WordAt(4), VM_Word(kOpPush, kVMInt, 0, 0));
  EXPECT_EQ(far.Bytecode()->WordAt(8), 250000u);
}

TEST_F(Compiler, MachineErrorsNameTheLineOfCodeCompiledFromText) {
  struct Case {
    const char* text;
    const char* message;
    const char* at;
  };
  // The zero divisors are kept in variables or written as a - a, because a literal 0 would be
  // refused by the compiler and never reach the run. The quoted line keeps its own indentation, so
  // the expected text has extra blanks after the dash.
  const Case cases[] = {
      // The failing store is the last instruction of its line.
      {"var a;\na = 1;\ninstance_count = a;\na = 2;", "read only variable?", " at run (line 3) - instance_count = a;"},
      // An expression over two lines fails on the second.
      {"var a, z;\nz = 0;\na = 1 +\n  2 / z;", "DoDiv :: Divide by zero", " at run (line 4) -   2 / z;"},
      // Two-byte characters before the line leave its text right.
      {"// \xC3\xA9\xC3\xA9\xC3\xA9\nvar z; z = 0;\nreturn 1 / z;", "DoDiv :: Divide by zero",
       " at run (line 3) - return 1 / z;"},
      {"var a;\nfor (a = 0; a < 3; a += 1) {\n  if (a == 2)\n    a = a mod (a - a);\n}", "DoMod :: Divide by zero",
       " at run (line 4) -     a = a mod (a - a);"},
  };
  for (const Case& c : cases) {
    CCode code(std::string(c.text), false);
    ASSERT_TRUE(code.Compile("run")) << c.text << "\n" << Code_PendingErrorText();
    ASSERT_NE(code.LineTable(), nullptr) << c.text;
    // Cleared for each case, or the last error of the case before could satisfy the checks below.
    Error_ResetForTests();
    ScriptValue result;
    Code_Run(nullptr, nullptr, &code, &result);
    ScriptValue_Free(&result);
    const std::string text = Error_LastText();
    EXPECT_NE(text.find(c.message), std::string::npos) << c.text << "\n" << text;
    EXPECT_NE(text.find(c.at), std::string::npos) << c.text << "\n" << text;
  }
}

TEST_F(Compiler, TheLineTableHasARecordPerRunOfOneLine) {
  CCode code(std::string("x = 1;\ny = 2; z = 3;\n\nx = 4;"), false);
  ASSERT_TRUE(code.Compile("t"));
  const VMBuffer* table = code.LineTable();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->Size(), 3 * int(sizeof(VMLineRecord)));
  const auto* r = reinterpret_cast<const VMLineRecord*>(table->Data());
  // Each assignment of a small constant is 12 bytes.
  const int32_t offsets[] = {0, 12, 36}, lines[] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].offset, offsets[i]) << i;
    EXPECT_EQ(SourceText_LineNumber(&r[i], code.GetText(), nullptr), lines[i]) << i;
  }
  // A loop's step and test come after its body: the records go back to
  // earlier lines, each run of a line getting its own.
  CCode loop(std::string("var i, t;\nfor (i = 0;\n     i < 3;\n     i += 1)\n  t += i;\nt = 0;"), false);
  ASSERT_TRUE(loop.Compile("t"));
  ASSERT_NE(loop.LineTable(), nullptr);
  const auto* lr = reinterpret_cast<const VMLineRecord*>(loop.LineTable()->Data());
  std::vector<int> runs;
  for (int i = 0; i < loop.LineTable()->Size() / int(sizeof(VMLineRecord)); ++i) {
    if (i > 0) {
      // The offsets must rise strictly, even where line numbers go back, because a lookup takes
      // the last record not above the offset.
      EXPECT_GT(lr[i].offset, lr[i - 1].offset) << i;
    }
    runs.push_back(SourceText_LineNumber(&lr[i], loop.GetText(), nullptr));
  }
  EXPECT_EQ(runs, (std::vector<int>{2, 3, 5, 4, 6}));
  // A program that generates no code has no table either.
  CCode empty(std::string("var a;\n"), false);
  ASSERT_TRUE(empty.Compile("t"));
  EXPECT_EQ(empty.LineTable(), nullptr);
}

TEST_F(Compiler, ScriptsCompileTheirTextThroughTheInstalledCompiler) {
  // Must come before the first Compile, since a script does not call the compiler directly but
  // goes through the one installed.
  VM_Init();
  CScript script("five");
  script.SetText("return 5");
  ASSERT_TRUE(script.Compile());
  ASSERT_NE(script.Code()->Bytecode(), nullptr);
  CScript broken("broken");
  // The text ends inside an expression, so the failure has to come back through the script's own
  // Compile.
  broken.SetText("return (");
  EXPECT_FALSE(broken.Compile());
  // The installed compiler is shared by the whole process, so it is taken out again and later
  // tests do not depend on this one having run.
  Script_SetCompiler(nullptr);
}

}  // namespace

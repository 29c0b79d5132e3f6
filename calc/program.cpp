#include "calc/program.hpp"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <vector>

#include "arith/formula_fixed.hpp"
#include "calc/texts.hpp"
#include "text/string_item.hpp"

namespace calc {

namespace {

using T = TextId;

// The statements that are jumped to.
namespace target {
constexpr std::uint16_t menu = 10;
constexpr std::uint16_t variant_prompt = 210;  // the menu's question asked again
constexpr std::uint16_t variant_1 = 500;
constexpr std::uint16_t variant_2 = 1000;
constexpr std::uint16_t end = 5000;
}  // namespace target

// What an operation is: the bytes of code it takes (the failure point of an
// operation is the offset just past it) and, for the arithmetic, the step it
// stands for in its formula.
struct OpFacts {
  std::uint16_t code_size;
  std::optional<zvenocal::FormulaOp> step = std::nullopt;
};

constexpr OpFacts facts(Op op) {
  using zvenocal::FormulaOp;
  switch (op) {
    case Op::statement:
      return {5};  // call of statement_hook
    case Op::clear_screen:
      return {5};
    case Op::print_text:
    case Op::print_text_line:
      return {9};  // push the text, call
    case Op::print_single:
      return {8};
    case Op::input_single:
    case Op::input_string:
      return {12};
    case Op::load_var:
    case Op::load_const:
      return {4, FormulaOp::load};
    // The instruction and its wait.
    case Op::add:
      return {3, FormulaOp::add};
    case Op::subtract:
      return {3, FormulaOp::subtract};
    case Op::multiply:
      return {3, FormulaOp::multiply};
    case Op::divide:
      return {3, FormulaOp::divide};
    case Op::divide_reversed:
      return {3, FormulaOp::divide_reversed};
    case Op::square_root:
      return {3, FormulaOp::square_root};
    case Op::power:
      return {8, FormulaOp::power};
    case Op::store:
      return {5};  // ends its formula
    case Op::jump:
      return {3};
    case Op::jump_if_equal:
      return {26};
    case Op::end_program:
      return {5};
  }
  return {1};
}

// Where the main program's code starts within its segment.
constexpr std::uint16_t code_start = 0x0030;

// The formulas, each the steps of one statement from its first load to its
// store, laid out when the program is built: the instructions are made from
// them, and they run as straight code (arith/formula_fixed.hpp). A step names
// its single among the formula operands: the variables, then the constants.
using zvenocal::fixed::Step;
using O = zvenocal::FormulaOp;
constexpr std::size_t var_count = static_cast<std::size_t>(Var::count);
constexpr std::size_t operand_count = var_count + static_cast<std::size_t>(Const::count);
constexpr Step ld(Var x) {
  return {O::load, static_cast<std::uint8_t>(x)};
}
constexpr Step ld(Const x) {
  return {O::load, static_cast<std::uint8_t>(var_count + static_cast<std::size_t>(x))};
}
constexpr Step pw(Const exponent) {
  return {O::power, static_cast<std::uint8_t>(var_count + static_cast<std::size_t>(exponent)),
          exponent == Const::two};
}
constexpr Step op(O o) {
  return {o};
}
template <std::size_t... N>
constexpr auto join(const std::array<Step, N>&... parts) {
  std::array<Step, (N + ...)> all{};
  std::size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
  return all;
}

namespace formula {
// (Q ^ 2 + 1) * R1
constexpr std::array q_squared_plus_one_times_r1{ld(Var::Q), pw(Const::two), ld(Const::one),
                                                 op(O::add), ld(Var::R1),    op(O::multiply)};
// sqrt((Q ^ 2 + 1) * R1 / R2 - 1)
constexpr auto root_term_v1 =
    join(q_squared_plus_one_times_r1,
         std::array{ld(Var::R2), op(O::divide), ld(Const::one), op(O::subtract), op(O::square_root)});
// reactance / (K * F), the product first
constexpr std::array<Step, 5> inductance_v1(Var reactance) {
  return {ld(Const::k), ld(Var::F), op(O::multiply), ld(reactance), op(O::divide_reversed)};
}
// 10 ^ exponent * value
constexpr std::array<Step, 4> scaled(Const exponent, Var value) {
  return {ld(Const::ten), pw(exponent), ld(value), op(O::multiply)};
}
// (sqrt(RA / RB - (K * FHZ * CF * RA) ^ 2) + 1) / ((K * FHZ) ^ 2 * CF) * 10 ^ 6
constexpr std::array<Step, 25> inductance_v2(Var ra, Var rb) {
  return {ld(ra),          ld(rb),          op(O::divide),      ld(Const::k),   ld(Var::FHZ),
          op(O::multiply), ld(Var::CF),     op(O::multiply),    ld(ra),         op(O::multiply),
          pw(Const::two),  op(O::subtract), op(O::square_root), ld(Const::one), op(O::add),
          ld(Const::k),    ld(Var::FHZ),    op(O::multiply),    pw(Const::two), ld(Var::CF),
          op(O::multiply), op(O::divide),   ld(Const::ten),     pw(Const::six), op(O::multiply)};
}

// 540: XL1 = R1 * Q
constexpr std::array xl1{ld(Var::R1), ld(Var::Q), op(O::multiply)};
// 550: XL2 = sqrt((Q ^ 2 + 1) * R1 / R2 - 1) * R2
constexpr auto xl2 = join(root_term_v1, std::array{ld(Var::R2), op(O::multiply)});
// 560: XC = (Q ^ 2 + 1) * R1 / (sqrt((Q ^ 2 + 1) * R1 / R2 - 1) + Q): the
// numerator kept, the denominator computed afresh
constexpr auto xc =
    join(q_squared_plus_one_times_r1, root_term_v1, std::array{ld(Var::Q), op(O::add), op(O::divide)});
// 570: L1 = XL1 / (K * F)
constexpr auto l1_v1 = inductance_v1(Var::XL1);
// 580: L2 = XL2 / (K * F)
constexpr auto l2_v1 = inductance_v1(Var::XL2);
// 590: C = 10 ^ 6 / (K * F * XC)
constexpr std::array c{ld(Const::ten),  pw(Const::six), ld(Const::k),    ld(Var::F),
                       op(O::multiply), ld(Var::XC),    op(O::multiply), op(O::divide)};
// 1042: FHZ = 10 ^ 6 * F
constexpr auto fhz = scaled(Const::six, Var::F);
// 1044: CF = 10 ^ -12 * C
constexpr auto cf = scaled(Const::minus_twelve, Var::C);
// 1050: L1 = (sqrt(R1 / R2 - (K * FHZ * CF * R1) ^ 2) + 1) / ((K * FHZ) ^ 2 * CF) * 10 ^ 6
constexpr auto l1_v2 = inductance_v2(Var::R1, Var::R2);
// 1080: L2 = (sqrt(R2 / R1 - (K * FHZ * CF * R2) ^ 2) + 1) / ((K * FHZ) ^ 2 * CF) * 10 ^ 6
constexpr auto l2_v2 = inductance_v2(Var::R2, Var::R1);
}  // namespace formula

// A formula as straight code, and the variable its statement stores.
using FixedFormula = zvenocal::FormulaResult (*)(const zvenocal::Arithmetic&,
                                                 std::span<const zvenocal::FormulaStep>, const float* const*);
struct FormulaStatement {
  std::uint16_t number;
  std::span<const Step> steps;
  FixedFormula run;
  Var target;
};
template <const auto& steps>
constexpr FormulaStatement formula_statement(std::uint16_t number, Var target) {
  return {number, steps, &zvenocal::fixed::evaluate<steps>, target};
}
// In the order of the program.
constexpr std::array formula_statements{
    formula_statement<formula::xl1>(540, Var::XL1),   formula_statement<formula::xl2>(550, Var::XL2),
    formula_statement<formula::xc>(560, Var::XC),     formula_statement<formula::l1_v1>(570, Var::L1),
    formula_statement<formula::l2_v1>(580, Var::L2),  formula_statement<formula::c>(590, Var::C),
    formula_statement<formula::fhz>(1042, Var::FHZ),  formula_statement<formula::cf>(1044, Var::CF),
    formula_statement<formula::l1_v2>(1050, Var::L1), formula_statement<formula::l2_v2>(1080, Var::L2)};

struct Code {
  std::vector<Instr> instr;
  std::vector<std::uint16_t> offsets;
  std::vector<StatementEntry> table;

  // A statement: its start, then its instructions.
  void st(std::uint16_t number, std::initializer_list<Instr> body = {}) {
    instr.push_back({.op = Op::statement, .statement = number});
    instr.insert(instr.end(), body);
  }
  void op(Op o) { instr.push_back({.op = o}); }
  void clear(std::uint16_t number) { st(number, {{.op = Op::clear_screen}}); }
  // A statement that writes a row (none: a blank row).
  struct Row {
    std::uint16_t number;
    TextId text;
  };
  void rows(std::initializer_list<Row> all) {
    for (const Row& r : all) st(r.number, {{.op = Op::print_text_line, .text = r.text}});
  }
  void blank(std::uint16_t number) { rows({{number, T::none}}); }
  // A statement that reads a number.
  struct Input {
    std::uint16_t number;
    TextId prompt;
    Var target;
  };
  void inputs(std::initializer_list<Input> all) {
    for (const Input& i : all) st(i.number, {{.op = Op::input_single, .text = i.prompt, .var = i.target}});
  }
  // A statement that reads a string.
  void input(std::uint16_t number, TextId prompt, StrVar target) {
    st(number, {{.op = Op::input_string, .text = prompt, .str_var = target}});
  }
  void jump(std::uint16_t number, std::uint16_t to) { st(number, {{.op = Op::jump, .statement = to}}); }
  // Goes to `to` when the answer is `first` or `second`.
  void jump_if(std::uint16_t number, StrVar answer, TextId first, TextId second, std::uint16_t to) {
    st(number,
       {{.op = Op::jump_if_equal, .statement = to, .text = first, .other_text = second, .str_var = answer}});
  }
  void load(Var x) { instr.push_back({.op = Op::load_var, .var = x}); }
  void load(Const x) { instr.push_back({.op = Op::load_const, .constant = x}); }
  void power(Const exponent) { instr.push_back({.op = Op::power, .constant = exponent}); }
  void store(Var x) { instr.push_back({.op = Op::store, .var = x}); }
  void result_row(std::uint16_t number, TextId prefix, Var value, TextId unit) {
    st(number, {{.op = Op::print_text, .text = prefix},
                {.op = Op::print_single, .var = value},
                {.op = Op::print_text_line, .text = unit}});
  }

  // A statement that computes one formula and stores its result, its
  // instructions made from the formula's steps.
  void formula_statement(std::uint16_t number) {
    const FormulaStatement* f = nullptr;
    for (const FormulaStatement& each : formula_statements)
      if (each.number == number) f = &each;
    st(number);
    for (const Step& step : f->steps) {
      const bool constant = step.operand >= var_count;
      const auto var = static_cast<Var>(step.operand);
      const auto value = static_cast<Const>(step.operand - (constant ? var_count : 0));
      switch (step.op) {
        case O::load:
          if (constant) {
            load(value);
          } else {
            load(var);
          }
          break;
        case O::power:
          power(value);
          break;
        case O::add:
          op(Op::add);
          break;
        case O::subtract:
          op(Op::subtract);
          break;
        case O::multiply:
          op(Op::multiply);
          break;
        case O::divide:
          op(Op::divide);
          break;
        case O::divide_reversed:
          op(Op::divide_reversed);
          break;
        case O::square_root:
          op(Op::square_root);
          break;
      }
    }
    store(f->target);
  }

  // In the formulas K is the program's factor of angular frequency, 6.2852,
  // and ^ the power operation.
  Code() {
    // The menu.
    clear(target::menu);
    rows({{11, T::none},
          {12, T::none},
          {20, T::title},
          {23, T::none},
          {30, T::none},
          {40, T::choose_variant},
          {45, T::none},
          {50, T::variant_1_source},
          {60, T::variant_1_editors},
          {70, T::variant_1_inputs},
          {80, T::none},
          {90, T::variant_2_source},
          {100, T::variant_2_inputs},
          {110, T::none},
          {120, T::drawing_names},
          {130, T::drawing_coils},
          {140, T::drawing_upper_wires},
          {150, T::drawing_resistor_tops},
          {160, T::drawing_capacitor_top},
          {170, T::drawing_resistors},
          {180, T::drawing_resistor_ends},
          {190, T::drawing_lower_wires},
          {200, T::drawing_ground}});
    input(target::variant_prompt, T::variant_prompt, StrVar::CHOICE);
    jump_if(215, StrVar::CHOICE, T::answer_1, T::none, target::variant_1);
    jump_if(220, StrVar::CHOICE, T::answer_2, T::none, target::variant_2);
    jump_if(230, StrVar::CHOICE, T::answer_q, T::answer_Q, target::end);
    jump(240, target::variant_prompt);

    // Variant 1: L1, L2 and C from the required Q.
    clear(target::variant_1);
    inputs({{510, T::r1_prompt_v1, Var::R1},
            {520, T::r2_prompt_v1, Var::R2},
            {530, T::q_prompt, Var::Q},
            {535, T::f_prompt_v1, Var::F}});
    // XL1, XL2, XC, L1, L2 and C (the formulas above).
    for (int number : {540, 550, 560, 570, 580, 590}) formula_statement(static_cast<std::uint16_t>(number));
    result_row(600, T::prefix_l1_v1, Var::L1, T::unit_uh);
    result_row(610, T::prefix_l2_v1, Var::L2, T::unit_uh);
    result_row(620, T::prefix_c_v1, Var::C, T::unit_pf);
    blank(630);
    blank(640);
    input(650, T::again_prompt, StrVar::AGAIN1);
    jump_if(660, StrVar::AGAIN1, T::answer_y, T::answer_Y, target::variant_1);
    jump_if(670, StrVar::AGAIN1, T::answer_n, T::answer_N, target::menu);
    // Any other answer goes on with variant 2.

    // Variant 2: L1 and L2 from a chosen C.
    clear(target::variant_2);
    rows({{1002, T::none},
          {1003, T::c_hint_range},
          {1005, T::c_hint_wavelength},
          {1006, T::c_hint_power},
          {1007, T::none}});
    inputs({{1010, T::c_prompt, Var::C},
            {1020, T::r1_prompt_v2, Var::R1},
            {1030, T::r2_prompt_v2, Var::R2},
            {1040, T::f_prompt_v2, Var::F}});
    // FHZ, CF and L1 (the formulas above).
    for (int number : {1042, 1044, 1050}) formula_statement(static_cast<std::uint16_t>(number));
    blank(1060);
    result_row(1070, T::prefix_l1_v2, Var::L1, T::unit_uh);
    formula_statement(1080);  // L2
    result_row(1090, T::prefix_l2_v2, Var::L2, T::unit_uh);
    blank(1095);
    input(1100, T::again_prompt, StrVar::AGAIN2);
    jump_if(1200, StrVar::AGAIN2, T::answer_y, T::answer_Y, target::variant_2);
    jump_if(1300, StrVar::AGAIN2, T::answer_n, T::answer_N, target::menu);
    // Any other answer ends the program.

    st(target::end);
    op(Op::end_program);

    std::uint16_t at = code_start;
    for (const Instr& i : instr) {
      if (i.op == Op::statement) table.push_back({at, i.statement});
      at = static_cast<std::uint16_t>(at + facts(i.op).code_size);
      offsets.push_back(at);
    }
    table.push_back({0, 0});
  }
};

const Code& code() {
  static const Code c;
  return c;
}

}  // namespace

float constant_value(Const c) {
  switch (c) {
    case Const::two:
      return 2.0f;
    case Const::one:
      return 1.0f;
    case Const::k:
      return 6.2852f;  // the program's factor for angular frequency, not 2*pi
    case Const::six:
      return 6.0f;
    case Const::ten:
      return 10.0f;
    case Const::minus_twelve:
      return -12.0f;
    case Const::count:
      break;
  }
  return 0.0f;
}

std::span<const Instr> program_code() {
  return code().instr;
}
std::span<const StatementEntry> statement_table() {
  return code().table;
}
std::span<const std::uint16_t> failure_offsets() {
  return code().offsets;
}

std::string_view text(TextId id) {
  return text_by_id(id);
}

namespace {

// The formulas of the program, one per run of arithmetic instructions from
// its first load to its store, each step standing for one instruction.
struct Formula {
  std::size_t first = 0;  // index of its first instruction
  std::size_t steps_at = 0;
  std::size_t steps = 0;  // the instructions before the store
  Var target = Var::R1;
  FixedFormula fixed = nullptr;  // the same formula as straight code
};

const std::array<float, static_cast<std::size_t>(Const::count)>& constants() {
  static const std::array<float, static_cast<std::size_t>(Const::count)> values = [] {
    std::array<float, static_cast<std::size_t>(Const::count)> c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = constant_value(static_cast<Const>(i));
    return c;
  }();
  return values;
}

// The formulas of `prog` as the arithmetic's steps over `vars` (appended to
// `steps`), with the operand table of their straight code, the variables then
// the constants. The formulas come in the order of formula_statements; each
// has its straight code when its steps are those it was made from.
std::vector<Formula> lay_out_formulas(std::span<const Instr> prog, Variables& vars,
                                      std::vector<zvenocal::FormulaStep>& steps,
                                      std::array<const float*, operand_count>& operands) {
  const auto& consts = constants();
  for (std::size_t k = 0; k < var_count; ++k) operands[k] = &vars.number[k];
  for (std::size_t k = var_count; k < operand_count; ++k) operands[k] = &consts[k - var_count];
  std::vector<Formula> formulas;
  for (std::size_t i = 0; i < prog.size();) {
    if (!facts(prog[i].op).step) {
      ++i;
      continue;
    }
    Formula f{i, steps.size(), 0, Var::R1};
    for (; i < prog.size(); ++i) {
      const Instr& in = prog[i];
      const std::optional<zvenocal::FormulaOp> step = facts(in.op).step;
      if (!step) break;
      const float* operand = nullptr;
      if (in.op == Op::load_var) operand = &vars.number[static_cast<std::size_t>(in.var)];
      if (in.op == Op::load_const || in.op == Op::power)
        operand = &consts[static_cast<std::size_t>(in.constant)];
      steps.push_back({*step, operand});
    }
    f.steps = steps.size() - f.steps_at;
    f.target = prog[i].var;  // every formula ends in its store
    if (formulas.size() < formula_statements.size()) {
      const FormulaStatement& fs = formula_statements[formulas.size()];
      bool same = fs.steps.size() == f.steps && fs.target == f.target;
      const auto general = std::span<const zvenocal::FormulaStep>(steps).subspan(f.steps_at, f.steps);
      for (std::size_t k = 0; same && k < f.steps; ++k) {
        const Step& fixed = fs.steps[k];
        const bool named = fixed.op == zvenocal::FormulaOp::load || fixed.op == zvenocal::FormulaOp::power;
        same = general[k].op == fixed.op && general[k].operand == (named ? operands[fixed.operand] : nullptr);
      }
      if (same) f.fixed = fs.run;
    }
    formulas.push_back(f);
    ++i;
  }
  return formulas;
}

}  // namespace

std::size_t formulas_as_straight_code() {
  Variables vars;
  std::vector<zvenocal::FormulaStep> steps;
  std::array<const float*, operand_count> operands{};
  std::size_t count = 0;
  for (const Formula& f : lay_out_formulas(program_code(), vars, steps, operands))
    count += f.fixed != nullptr;
  return count;
}

namespace {

// An instruction as the interpreter takes it, with everything it needs found
// once: its variable, its text, where it jumps to. A formula, from its first
// load to its store, is one action; a statement's start is folded into the
// action that follows it.
struct Action {
  Op op;               // store: the whole formula; statement: a start with nothing after it
  bool other = false;  // jump_if_equal: there is a second text to compare
  // Nonzero: a statement starts here, and this is the failure point of its
  // call of statement_hook (no failure point is 0: the code starts above it).
  std::uint16_t statement_offset = 0;
  std::uint16_t offset = 0;  // the failure point of the instruction
  std::uint32_t next = 0;    // jump, jump_if_equal: the action to go to
  float* number = nullptr;
  zvenocal::StringVar* string = nullptr;
  std::string_view text;
  std::string_view other_text;
  // A formula: its steps, their straight code, and the failure point of
  // each step (then of the store).
  std::span<const zvenocal::FormulaStep> steps;
  FixedFormula fixed = nullptr;
  const std::uint16_t* step_offsets = nullptr;
};

// What the interpreter runs: the actions, in program order, and the action
// of each statement number's start.
struct Plan {
  std::vector<Action> actions;
  std::array<std::uint32_t, 5001> where{};
};

void make_plan(std::span<const Instr> prog, std::span<const std::uint16_t> offsets, Variables& vars,
               std::span<const Formula> formulas, std::span<const zvenocal::FormulaStep> steps, Plan& plan) {
  std::vector<std::uint16_t> formula_at(prog.size(), 0);
  for (std::size_t k = 0; k < formulas.size(); ++k)
    formula_at[formulas[k].first] = static_cast<std::uint16_t>(k + 1);

  // The action of each instruction that begins one.
  std::vector<std::uint32_t> action_of(prog.size(), 0);
  std::uint16_t statement_offset = 0;
  auto add = [&](std::size_t i, Action a) {
    a.statement_offset = statement_offset;
    statement_offset = 0;
    action_of[i] = static_cast<std::uint32_t>(plan.actions.size());
    plan.actions.push_back(a);
  };
  for (std::size_t i = 0; i < prog.size();) {
    const Instr& in = prog[i];
    if (in.op == Op::statement) {
      if (statement_offset != 0) add(i - 1, {.op = Op::statement});
      statement_offset = offsets[i];
      plan.where[in.statement] = static_cast<std::uint32_t>(plan.actions.size());
      ++i;
      continue;
    }
    if (formula_at[i] != 0) {
      const Formula& f = formulas[formula_at[i] - 1];
      add(i, {.op = Op::store,
              .number = &vars.number[static_cast<std::size_t>(f.target)],
              .steps = steps.subspan(f.steps_at, f.steps),
              .fixed = f.fixed,
              .step_offsets = &offsets[f.first]});
      i = f.first + f.steps + 1;
      continue;
    }
    Action a{.op = in.op, .offset = offsets[i], .text = text(in.text)};
    switch (in.op) {
      case Op::print_single:
      case Op::input_single:
        a.number = &vars.number[static_cast<std::size_t>(in.var)];
        break;
      case Op::input_string:
        a.string = &vars.string[static_cast<std::size_t>(in.str_var)];
        break;
      case Op::jump_if_equal:
        a.string = &vars.string[static_cast<std::size_t>(in.str_var)];
        a.other = in.other_text != T::none;
        a.other_text = text(in.other_text);
        break;
      default:
        break;
    }
    add(i, a);
    ++i;
  }
  if (statement_offset != 0) add(prog.size() - 1, {.op = Op::statement});
  // Jumps name statements; each goes to the action where that statement starts.
  for (std::size_t i = 0; i < prog.size(); ++i) {
    if (prog[i].op == Op::jump || prog[i].op == Op::jump_if_equal)
      plan.actions[action_of[i]].next = plan.where[prog[i].statement];
  }
}

// The run itself. `direct`: the failure point is written where the run-time
// keeps it; otherwise it is handed over by set_failure_offset.
template <bool direct>
[[noreturn]] void run_plan(zvenocal::Services& services, const Plan& plan, std::uint16_t* offset_slot,
                           const float* const* operands) {
  const zvenocal::Arithmetic& arith = services.arithmetic();
  const auto place = [&](std::uint16_t offset) {
    if constexpr (direct) {
      *offset_slot = offset;
    } else {
      services.set_failure_offset(offset);
    }
  };
  // Before every statement: the run-time's hook only when it has something
  // to do (without its flags, always).
  static const std::atomic<std::uint8_t> always{1};
  static const bool never = false;
  zvenocal::Services::HookFlags hook = services.statement_hook_flags();
  if (hook.event_pending == nullptr) hook = {&always, &never};

  const Action* const actions = plan.actions.data();
  const Action* a = actions + plan.where[target::menu];
  for (;;) {
    if (a->statement_offset != 0) {
      place(a->statement_offset);
      if (hook.event_pending->load(std::memory_order_relaxed) != 0 || *hook.break_pending)
        services.statement_hook();
    }
    switch (a->op) {
      case Op::store: {
        // The arithmetic places its own failures.
        const zvenocal::FormulaResult r =
            a->fixed != nullptr ? a->fixed(arith, a->steps, operands) : arith.evaluate(a->steps);
        if (r.fault != zvenocal::ArithFault::none) {
          place(a->step_offsets[r.failed_step]);
          services.raise_error(zvenocal::error_number(r.fault));
        }
        *a->number = r.value;
        ++a;
        break;
      }
      case Op::statement:
        ++a;
        break;
      case Op::clear_screen:
        place(a->offset);
        services.clear_screen();
        ++a;
        break;
      case Op::print_text:
        place(a->offset);
        services.print_text(a->text);
        ++a;
        break;
      case Op::print_text_line:
        place(a->offset);
        services.print_text_line(a->text);
        ++a;
        break;
      case Op::print_single:
        place(a->offset);
        services.print_single(*a->number);
        ++a;
        break;
      case Op::input_single:
        place(a->offset);
        services.input_value(a->text, *a->number);
        ++a;
        break;
      case Op::input_string:
        place(a->offset);
        services.input_value(a->text, *a->string);
        ++a;
        break;
      case Op::jump:
        place(a->offset);
        a = actions + a->next;
        break;
      case Op::jump_if_equal: {
        place(a->offset);
        const std::string_view value = a->string->view();
        const bool equal = zvenocal::strings_equal(value, a->text) ||
                           (a->other && zvenocal::strings_equal(value, a->other_text));
        a = equal ? actions + a->next : a + 1;
        break;
      }
      case Op::load_var:
      case Op::load_const:
      case Op::add:
      case Op::subtract:
      case Op::multiply:
      case Op::divide:
      case Op::divide_reversed:
      case Op::square_root:
      case Op::power:
        ++a;  // arithmetic: always within a formula, never an action
        break;
      case Op::end_program:
        place(a->offset);
        services.end_program();
    }
  }
}

}  // namespace

void MainProgram::run() {
  const std::span<const Instr> prog = program_code();
  // Each formula laid out once as the arithmetic's steps.
  std::vector<zvenocal::FormulaStep> steps;
  std::array<const float*, operand_count> operands{};
  const std::vector<Formula> formulas = lay_out_formulas(prog, vars_, steps, operands);
  Plan plan;
  make_plan(prog, failure_offsets(), vars_, formulas, steps, plan);
  // The texts the actions print stay where they are for the whole run.
  std::vector<std::string_view> texts;
  for (const Action& a : plan.actions) texts.push_back(a.text);
  services_.keep_fixed_texts(texts);
  if (std::uint16_t* const slot = services_.failure_offset_slot(); slot != nullptr)
    run_plan<true>(services_, plan, slot, operands.data());
  run_plan<false>(services_, plan, nullptr, operands.data());
}

}  // namespace calc

#include "calc/program.hpp"

#include <vector>

#include "calc/texts.hpp"
#include "text/string_item.hpp"

namespace calc {

namespace {

// Text ids besides the statement numbers (which stand for their own texts).
enum TextId : std::uint16_t {
  no_text = 0,
  t_prefix_l1_v1 = 1,
  t_prefix_l2_v1,
  t_prefix_c_v1,
  t_unit_uh,
  t_unit_pf,
  t_prefix_l1_v2,
  t_prefix_l2_v2,
  t_one = 9001,
  t_two,
  t_q,
  t_Q,
  t_y,
  t_Y,
  t_n,
  t_N,
};

constexpr std::uint16_t v(Var x) {
  return static_cast<std::uint16_t>(x);
}
constexpr std::uint16_t s(StrVar x) {
  return static_cast<std::uint16_t>(x);
}
constexpr std::uint16_t k(Const x) {
  return static_cast<std::uint16_t>(x);
}

// Bytes of code each instruction takes; the failure point of an operation is
// the offset just past it.
constexpr std::uint16_t code_size(Op op) {
  switch (op) {
    case Op::statement:
      return 5;  // call of statement_hook
    case Op::clear_screen:
      return 5;
    case Op::print_text:
    case Op::print_text_line:
      return 9;  // push the text, call
    case Op::print_single:
      return 8;
    case Op::input_single:
    case Op::input_string:
      return 12;
    case Op::load_var:
    case Op::load_const:
      return 4;
    case Op::add:
    case Op::subtract:
    case Op::multiply:
    case Op::divide:
    case Op::divide_reversed:
    case Op::square_root:
      return 3;  // the instruction and its wait
    case Op::power:
      return 8;
    case Op::store:
      return 5;
    case Op::jump:
      return 3;
    case Op::jump_if_equal:
      return 26;
    case Op::end_program:
      return 5;
  }
  return 1;
}

// Where the main program's code starts within its segment.
constexpr std::uint16_t code_start = 0x0030;

struct Code {
  std::vector<Instr> instr;
  std::vector<std::uint16_t> offsets;
  std::vector<StatementEntry> table;

  void st(std::uint16_t number) { instr.push_back({Op::statement, number}); }
  void op(Op o, std::uint16_t a = 0, std::uint16_t b = 0, std::uint16_t c = 0, std::uint16_t d = 0) {
    instr.push_back({o, a, b, c, d});
  }
  void row(std::uint16_t number, std::uint16_t text_id) {
    st(number);
    op(Op::print_text_line, text_id);
  }
  void blank(std::uint16_t number) { row(number, no_text); }
  void load(Var x) { op(Op::load_var, v(x)); }
  void load(Const x) { op(Op::load_const, k(x)); }
  void power(Const exponent) { op(Op::power, k(exponent)); }
  // sqrt((Q^2 + 1) * R1 / R2 - 1), left on the stack
  void root_term_v1() {
    power_of_q_plus_one_times_r1();
    load(Var::R2);
    op(Op::divide);
    load(Const::one);
    op(Op::subtract);
    op(Op::square_root);
  }
  // (Q^2 + 1) * R1, left on the stack
  void power_of_q_plus_one_times_r1() {
    load(Var::Q);
    power(Const::two);
    load(Const::one);
    op(Op::add);
    load(Var::R1);
    op(Op::multiply);
  }
  // (sqrt(Ra / Rb - (K * FHZ * CF * Ra)^2) + 1) / ((K * FHZ)^2 * CF) * 10^6
  void inductance_v2(Var ra, Var rb) {
    load(ra);
    load(rb);
    op(Op::divide);
    load(Const::k);
    load(Var::FHZ);
    op(Op::multiply);
    load(Var::CF);
    op(Op::multiply);
    load(ra);
    op(Op::multiply);
    power(Const::two);
    op(Op::subtract);
    op(Op::square_root);
    load(Const::one);
    op(Op::add);
    load(Const::k);
    load(Var::FHZ);
    op(Op::multiply);
    power(Const::two);
    load(Var::CF);
    op(Op::multiply);
    op(Op::divide);
    load(Const::ten);
    power(Const::six);
    op(Op::multiply);
  }
  void result_row(std::uint16_t number, std::uint16_t prefix, Var value, std::uint16_t unit) {
    st(number);
    op(Op::print_text, prefix);
    op(Op::print_single, v(value));
    op(Op::print_text_line, unit);
  }
  void ask_again(std::uint16_t number, StrVar answer) {
    st(number);
    op(Op::input_string, 650, s(answer));
  }

  Code() {
    // Menu.
    st(10);
    op(Op::clear_screen);
    blank(11);
    blank(12);
    row(20, 20);
    blank(23);
    blank(30);
    row(40, 40);
    blank(45);
    for (std::uint16_t n : {std::uint16_t{50}, std::uint16_t{60}, std::uint16_t{70}}) row(n, n);
    blank(80);
    row(90, 90);
    row(100, 100);
    blank(110);
    for (int n = 120; n <= 200; n += 10) row(static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n));
    st(210);
    op(Op::input_string, 210, s(StrVar::CHOICE));
    st(215);
    op(Op::jump_if_equal, t_one, s(StrVar::CHOICE), no_text, 500);
    st(220);
    op(Op::jump_if_equal, t_two, s(StrVar::CHOICE), no_text, 1000);
    st(230);
    op(Op::jump_if_equal, t_q, s(StrVar::CHOICE), t_Q, 5000);
    st(240);
    op(Op::jump, 210);

    // Variant 1: L1, L2 and C from the required Q.
    st(500);
    op(Op::clear_screen);
    st(510);
    op(Op::input_single, 510, v(Var::R1));
    st(520);
    op(Op::input_single, 520, v(Var::R2));
    st(530);
    op(Op::input_single, 530, v(Var::Q));
    st(535);
    op(Op::input_single, 535, v(Var::F));
    st(540);
    load(Var::R1);
    load(Var::Q);
    op(Op::multiply);
    op(Op::store, v(Var::XL1));
    st(550);
    root_term_v1();
    load(Var::R2);
    op(Op::multiply);
    op(Op::store, v(Var::XL2));
    st(560);
    power_of_q_plus_one_times_r1();  // the numerator, kept
    root_term_v1();                  // the denominator, computed afresh
    load(Var::Q);
    op(Op::add);
    op(Op::divide);
    op(Op::store, v(Var::XC));
    struct Inductance {
      std::uint16_t number;
      Var reactance;
      Var target;
    };
    for (Inductance i : {Inductance{570, Var::XL1, Var::L1}, Inductance{580, Var::XL2, Var::L2}}) {
      st(i.number);
      load(Const::k);
      load(Var::F);
      op(Op::multiply);
      load(i.reactance);
      op(Op::divide_reversed);
      op(Op::store, v(i.target));
    }
    st(590);
    load(Const::ten);
    power(Const::six);
    load(Const::k);
    load(Var::F);
    op(Op::multiply);
    load(Var::XC);
    op(Op::multiply);
    op(Op::divide);
    op(Op::store, v(Var::C));
    result_row(600, t_prefix_l1_v1, Var::L1, t_unit_uh);
    result_row(610, t_prefix_l2_v1, Var::L2, t_unit_uh);
    result_row(620, t_prefix_c_v1, Var::C, t_unit_pf);
    blank(630);
    blank(640);
    ask_again(650, StrVar::AGAIN1);
    st(660);
    op(Op::jump_if_equal, t_y, s(StrVar::AGAIN1), t_Y, 500);
    st(670);
    op(Op::jump_if_equal, t_n, s(StrVar::AGAIN1), t_N, 10);

    // Variant 2: L1 and L2 from a chosen C.
    st(1000);
    op(Op::clear_screen);
    blank(1002);
    row(1003, 1003);
    row(1005, 1005);
    row(1006, 1006);
    blank(1007);
    st(1010);
    op(Op::input_single, 1010, v(Var::C));
    st(1020);
    op(Op::input_single, 1020, v(Var::R1));
    st(1030);
    op(Op::input_single, 1030, v(Var::R2));
    st(1040);
    op(Op::input_single, 1040, v(Var::F));
    st(1042);
    load(Const::ten);
    power(Const::six);
    load(Var::F);
    op(Op::multiply);
    op(Op::store, v(Var::FHZ));
    st(1044);
    load(Const::ten);
    power(Const::minus_twelve);
    load(Var::C);
    op(Op::multiply);
    op(Op::store, v(Var::CF));
    st(1050);
    inductance_v2(Var::R1, Var::R2);
    op(Op::store, v(Var::L1));
    blank(1060);
    result_row(1070, t_prefix_l1_v2, Var::L1, t_unit_uh);
    st(1080);
    inductance_v2(Var::R2, Var::R1);
    op(Op::store, v(Var::L2));
    result_row(1090, t_prefix_l2_v2, Var::L2, t_unit_uh);
    blank(1095);
    ask_again(1100, StrVar::AGAIN2);
    st(1200);
    op(Op::jump_if_equal, t_y, s(StrVar::AGAIN2), t_Y, 1000);
    st(1300);
    op(Op::jump_if_equal, t_n, s(StrVar::AGAIN2), t_N, 10);

    st(5000);
    op(Op::end_program);

    std::uint16_t at = code_start;
    for (const Instr& i : instr) {
      if (i.op == Op::statement) table.push_back({at, i.a});
      at = static_cast<std::uint16_t>(at + code_size(i.op));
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

std::string_view text(std::uint16_t id) {
  switch (id) {
    case no_text:
      return {};
    case t_prefix_l1_v1:
      return prefix_l1_v1;
    case t_prefix_l2_v1:
      return prefix_l2_v1;
    case t_prefix_c_v1:
      return prefix_c_v1;
    case t_unit_uh:
      return unit_uh;
    case t_unit_pf:
      return unit_pf;
    case t_prefix_l1_v2:
      return prefix_l1_v2;
    case t_prefix_l2_v2:
      return prefix_l2_v2;
    case t_one:
      return "1";
    case t_two:
      return "2";
    case t_q:
      return "q";
    case t_Q:
      return "Q";
    case t_y:
      return "y";
    case t_Y:
      return "Y";
    case t_n:
      return "n";
    case t_N:
      return "N";
    default:
      return text_of(id);
  }
}

namespace {

// The formulas of the program, one per run of arithmetic instructions from
// its first load to its store, each step standing for one instruction.
struct Formula {
  std::size_t first = 0;  // index of its first instruction
  std::size_t steps_at = 0;
  std::size_t steps = 0;  // the instructions before the store
  std::uint16_t target = 0;
};

bool is_arithmetic(Op op) {
  switch (op) {
    case Op::load_var:
    case Op::load_const:
    case Op::add:
    case Op::subtract:
    case Op::multiply:
    case Op::divide:
    case Op::divide_reversed:
    case Op::square_root:
    case Op::power:
      return true;
    default:
      return false;
  }
}

zvenocal::FormulaOp formula_op(Op op) {
  using zvenocal::FormulaOp;
  switch (op) {
    case Op::add:
      return FormulaOp::add;
    case Op::subtract:
      return FormulaOp::subtract;
    case Op::multiply:
      return FormulaOp::multiply;
    case Op::divide:
      return FormulaOp::divide;
    case Op::divide_reversed:
      return FormulaOp::divide_reversed;
    case Op::square_root:
      return FormulaOp::square_root;
    case Op::power:
      return FormulaOp::power;
    default:
      return FormulaOp::load;
  }
}

const std::array<float, static_cast<std::size_t>(Const::count)>& constants() {
  static const std::array<float, static_cast<std::size_t>(Const::count)> values = [] {
    std::array<float, static_cast<std::size_t>(Const::count)> c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = constant_value(static_cast<Const>(i));
    return c;
  }();
  return values;
}

}  // namespace

void MainProgram::run() {
  const std::span<const Instr> prog = program_code();
  const std::span<const std::uint16_t> offsets = failure_offsets();
  const zvenocal::Arithmetic& arith = services_.arithmetic();

  // Statement number -> index of its first instruction.
  std::array<std::uint16_t, 5001> where{};
  for (std::size_t i = 0; i < prog.size(); ++i)
    if (prog[i].op == Op::statement) where[prog[i].a] = static_cast<std::uint16_t>(i);

  // Each instruction's text looked up once.
  std::vector<std::string_view> texts(prog.size());
  for (std::size_t i = 0; i < prog.size(); ++i) texts[i] = text(prog[i].a);

  // Each formula laid out once as the arithmetic's steps; formula_at[i] + 1
  // names the formula that starts at instruction i (0: none).
  std::vector<zvenocal::FormulaStep> steps;
  std::vector<Formula> formulas;
  std::vector<std::uint16_t> formula_at(prog.size(), 0);
  const auto& consts = constants();
  for (std::size_t i = 0; i < prog.size();) {
    if (!is_arithmetic(prog[i].op)) {
      ++i;
      continue;
    }
    Formula f{i, steps.size(), 0, 0};
    for (; i < prog.size() && is_arithmetic(prog[i].op); ++i) {
      const Instr& in = prog[i];
      const float* operand = nullptr;
      if (in.op == Op::load_var) operand = &vars_.number[in.a];
      if (in.op == Op::load_const || in.op == Op::power) operand = &consts[in.a];
      steps.push_back({formula_op(in.op), operand});
    }
    f.steps = steps.size() - f.steps_at;
    f.target = prog[i].a;  // every formula ends in its store
    formula_at[f.first] = static_cast<std::uint16_t>(formulas.size() + 1);
    formulas.push_back(f);
    ++i;
  }

  auto num = [&](std::uint16_t x) -> float& { return vars_.number[x]; };
  auto str = [&](std::uint16_t x) -> zvenocal::StringVar& { return vars_.string[x]; };

  // The failure offset goes straight to where the run-time keeps it.
  std::uint16_t* const offset_slot = services_.failure_offset_slot();
  const auto set_failure_offset = [&](std::uint16_t offset) {
    if (offset_slot != nullptr) {
      *offset_slot = offset;
    } else {
      services_.set_failure_offset(offset);
    }
  };

  // Before every statement: the run-time's hook only when it has something
  // to do.
  const zvenocal::Services::HookFlags hook = services_.statement_hook_flags();
  const auto statement_hook = [&] {
    if (hook.event_pending == nullptr || hook.event_pending->load(std::memory_order_relaxed) != 0 ||
        *hook.break_pending)
      services_.statement_hook();
  };

  std::size_t pc = where[10];
  for (;;) {
    if (formula_at[pc] != 0) {
      const Formula& f = formulas[formula_at[pc] - 1];
      const zvenocal::FormulaResult r =
          arith.evaluate(std::span<const zvenocal::FormulaStep>(steps).subspan(f.steps_at, f.steps));
      if (r.fault != zvenocal::ArithFault::none) {
        set_failure_offset(offsets[f.first + r.failed_step]);
        services_.raise_error(zvenocal::error_number(r.fault));
      }
      num(f.target) = r.value;
      pc = f.first + f.steps + 1;
      continue;
    }
    const Instr& in = prog[pc];
    // The arithmetic places its failures above; everything else has its
    // place before it runs.
    set_failure_offset(offsets[pc]);
    const std::string_view in_text = texts[pc];
    ++pc;
    switch (in.op) {
      case Op::statement:
        statement_hook();
        break;
      case Op::clear_screen:
        services_.clear_screen();
        break;
      case Op::print_text:
        services_.print_text(in_text);
        break;
      case Op::print_text_line:
        services_.print_text_line(in_text);
        break;
      case Op::print_single:
        services_.print_single(num(in.a));
        break;
      case Op::input_single:
        services_.input_value(in_text, num(in.b));
        break;
      case Op::input_string:
        services_.input_value(in_text, str(in.b));
        break;
      case Op::jump:
        pc = where[in.a];
        break;
      case Op::jump_if_equal: {
        std::string_view value = str(in.b).view();
        bool first = zvenocal::strings_equal(value, in_text);
        bool second = in.c != no_text && zvenocal::strings_equal(value, text(in.c));
        if (first || second) pc = where[in.d];
        break;
      }
      case Op::end_program:
        services_.end_program();
      default:
        break;  // arithmetic: always within a formula
    }
  }
}

}  // namespace calc

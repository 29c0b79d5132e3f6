// The program's own texts, in code page 866, byte for byte as they appear on
// the screen. Written as escapes so that the bytes do not depend on how this
// file is stored; the readable form stands above each.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace calc {

// The ids of the program's texts. A row or a prompt has the number of the
// statement that writes it first (statement_texts below); the pieces of the
// result rows and the answers the program compares with have ids of their
// own.
enum class TextId : std::uint16_t {
  none = 0,  // the empty text: a blank row
  // Pieces of the result rows.
  prefix_l1_v1 = 1,
  prefix_l2_v1,
  prefix_c_v1,
  unit_uh,
  unit_pf,
  prefix_l1_v2,
  prefix_l2_v2,
  // The menu.
  title = 20,
  choose_variant = 40,
  variant_1_source = 50,
  variant_1_editors = 60,
  variant_1_inputs = 70,
  variant_2_source = 90,
  variant_2_inputs = 100,
  // The network's drawing.
  drawing_names = 120,
  drawing_coils = 130,
  drawing_upper_wires = 140,
  drawing_resistor_tops = 150,
  drawing_capacitor_top = 160,
  drawing_resistors = 170,
  drawing_resistor_ends = 180,
  drawing_lower_wires = 190,
  drawing_ground = 200,
  variant_prompt = 210,
  // Variant 1's prompts, and the new-calculation prompt of both variants.
  r1_prompt_v1 = 510,
  r2_prompt_v1 = 520,
  q_prompt = 530,
  f_prompt_v1 = 535,
  again_prompt = 650,
  // Variant 2's hint on the capacitance, and its prompts.
  c_hint_range = 1003,
  c_hint_wavelength = 1005,
  c_hint_power = 1006,
  c_prompt = 1010,
  r1_prompt_v2 = 1020,
  r2_prompt_v2 = 1030,
  f_prompt_v2 = 1040,
  // The answers compared with.
  answer_1 = 9001,
  answer_2,
  answer_q,
  answer_Q,
  answer_y,
  answer_Y,
  answer_n,
  answer_N,
};

struct StatementText {
  std::uint16_t statement;
  std::string_view text;
};

// The rows of the menu and the variant-2 hint, and the prompts, by the
// statement that writes them.
inline constexpr std::array statement_texts = {
    //                       Программа расчета согласующего Т-звена
    StatementText{20, "                      \x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xA0 \xE0\xA0\xE1\xE7\xA5\xE2\xA0 \xE1\xAE\xA3\xAB\xA0\xE1\xE3\xEE\xE9\xA5\xA3\xAE \x92-\xA7\xA2\xA5\xAD\xA0"},
    //                        Выберите вариант проведения расчета:
    StatementText{40, "                       \x82\xEB\xA1\xA5\xE0\xA8\xE2\xA5 \xA2\xA0\xE0\xA8\xA0\xAD\xE2 \xAF\xE0\xAE\xA2\xA5\xA4\xA5\xAD\xA8\xEF \xE0\xA0\xE1\xE7\xA5\xE2\xA0:"},
    //     [1].  Формулы взяты из Справочника радиолюбителя-коротковолновика
    StatementText{50, "    [1].  \x94\xAE\xE0\xAC\xE3\xAB\xEB \xA2\xA7\xEF\xE2\xEB \xA8\xA7 \x91\xAF\xE0\xA0\xA2\xAE\xE7\xAD\xA8\xAA\xA0 \xE0\xA0\xA4\xA8\xAE\xAB\xEE\xA1\xA8\xE2\xA5\xAB\xEF-\xAA\xAE\xE0\xAE\xE2\xAA\xAE\xA2\xAE\xAB\xAD\xAE\xA2\xA8\xAA\xA0"},
    //     под редакцией Тарханцева и Мирошко.   Исходные данные - входное и
    StatementText{60, "    \xAF\xAE\xA4 \xE0\xA5\xA4\xA0\xAA\xE6\xA8\xA5\xA9 \x92\xA0\xE0\xE5\xA0\xAD\xE6\xA5\xA2\xA0 \xA8 \x8C\xA8\xE0\xAE\xE8\xAA\xAE.   \x88\xE1\xE5\xAE\xA4\xAD\xEB\xA5 \xA4\xA0\xAD\xAD\xEB\xA5 - \xA2\xE5\xAE\xA4\xAD\xAE\xA5 \xA8 "},
    //     выходное сопротивления, требуемая добротность, частота.
    StatementText{70, "    \xA2\xEB\xE5\xAE\xA4\xAD\xAE\xA5 \xE1\xAE\xAF\xE0\xAE\xE2\xA8\xA2\xAB\xA5\xAD\xA8\xEF, \xE2\xE0\xA5\xA1\xE3\xA5\xAC\xA0\xEF \xA4\xAE\xA1\xE0\xAE\xE2\xAD\xAE\xE1\xE2\xEC, \xE7\xA0\xE1\xE2\xAE\xE2\xA0."},
    //     [2]. Формулы из статьи В. Стародубова (РЛ КВ-УКВ 10/97). Исходные
    StatementText{90, "    [2]. \x94\xAE\xE0\xAC\xE3\xAB\xEB \xA8\xA7 \xE1\xE2\xA0\xE2\xEC\xA8 \x82. \x91\xE2\xA0\xE0\xAE\xA4\xE3\xA1\xAE\xA2\xA0 (\x90\x8B \x8A\x82-\x93\x8A\x82 10/97). \x88\xE1\xE5\xAE\xA4\xAD\xEB\xA5 "},
    //     данные: емкость конденсатора, сопротивления, частота.
    StatementText{100, "    \xA4\xA0\xAD\xAD\xEB\xA5: \xA5\xAC\xAA\xAE\xE1\xE2\xEC \xAA\xAE\xAD\xA4\xA5\xAD\xE1\xA0\xE2\xAE\xE0\xA0, \xE1\xAE\xAF\xE0\xAE\xE2\xA8\xA2\xAB\xA5\xAD\xA8\xEF, \xE7\xA0\xE1\xE2\xAE\xE2\xA0."},
    //                L1         L2
    StatementText{120, "               L1         L2"},
    //          ----^^^^^^^---^^^^^^^------
    StatementText{130, "         ----^^^^^^^---^^^^^^^------"},
    //          |           |             |
    StatementText{140, "         |           |             |"},
    //         ___          |            ___       Q - ВЫХОД
    StatementText{150, "        ___          |            ___       Q - \x82\x9B\x95\x8E\x84"},
    //         | |        _____          | |
    StatementText{160, "        | |        _____          | |  "},
    //         | | R1     ----- C        | | R2
    StatementText{170, "        | | R1     ----- C        | | R2 "},
    //         ---          |            ---
    StatementText{180, "        ---          |            ---"},
    //          |           |             |
    StatementText{190, "         |           |             |"},
    //          ---------------------------
    StatementText{200, "         ---------------------------"},
    // Вариант?
    StatementText{210, "\x82\xA0\xE0\xA8\xA0\xAD\xE2\x3F "},
    //    Введите значение R1=
    StatementText{510, "   \x82\xA2\xA5\xA4\xA8\xE2\xA5 \xA7\xAD\xA0\xE7\xA5\xAD\xA8\xA5 R1="},
    //    Введите значение R2=
    StatementText{520, "   \x82\xA2\xA5\xA4\xA8\xE2\xA5 \xA7\xAD\xA0\xE7\xA5\xAD\xA8\xA5 R2="},
    //    Введите добротность:
    StatementText{530, "   \x82\xA2\xA5\xA4\xA8\xE2\xA5 \xA4\xAE\xA1\xE0\xAE\xE2\xAD\xAE\xE1\xE2\xEC:"},
    //    Введите частоту, МГц
    StatementText{535, "   \x82\xA2\xA5\xA4\xA8\xE2\xA5 \xE7\xA0\xE1\xE2\xAE\xE2\xE3, \x8C\x83\xE6 "},
    // Новый расчет? (y/n)
    StatementText{650, "\x8D\xAE\xA2\xEB\xA9 \xE0\xA0\xE1\xE7\xA5\xE2\x3F (y/n)"},
    //   Емкость  конденсатора  выбирается в пределах 8..20*L,
    StatementText{1003, "  \x85\xAC\xAA\xAE\xE1\xE2\xEC  \xAA\xAE\xAD\xA4\xA5\xAD\xE1\xA0\xE2\xAE\xE0\xA0  \xA2\xEB\xA1\xA8\xE0\xA0\xA5\xE2\xE1\xEF \xA2 \xAF\xE0\xA5\xA4\xA5\xAB\xA0\xE5 8..20*L,"},
    //   где L - средняя длина волны, а также в зависимости от
    StatementText{1005, "  \xA3\xA4\xA5 L - \xE1\xE0\xA5\xA4\xAD\xEF\xEF \xA4\xAB\xA8\xAD\xA0 \xA2\xAE\xAB\xAD\xEB, \xA0 \xE2\xA0\xAA\xA6\xA5 \xA2 \xA7\xA0\xA2\xA8\xE1\xA8\xAC\xAE\xE1\xE2\xA8 \xAE\xE2 "},
    //   мощности. Т.е. при Р=4 Вт, С=8*L, при Р=100 Вт С=20*L
    StatementText{1006, "  \xAC\xAE\xE9\xAD\xAE\xE1\xE2\xA8. \x92.\xA5. \xAF\xE0\xA8 \x90=4 \x82\xE2, \x91=8*L, \xAF\xE0\xA8 \x90=100 \x82\xE2 \x91=20*L "},
    //   Выберите емкость конденсатора:
    StatementText{1010, "  \x82\xEB\xA1\xA5\xE0\xA8\xE2\xA5 \xA5\xAC\xAA\xAE\xE1\xE2\xEC \xAA\xAE\xAD\xA4\xA5\xAD\xE1\xA0\xE2\xAE\xE0\xA0:"},
    //   R1=
    StatementText{1020, "  R1="},
    //   R2=
    StatementText{1030, "  R2="},
    //   Частота, МГц
    StatementText{1040, "  \x97\xA0\xE1\xE2\xAE\xE2\xA0, \x8C\x83\xE6 "},
};

constexpr std::string_view text_of(std::uint16_t statement) {
  for (const StatementText& t : statement_texts)
    if (t.statement == statement) return t.text;
  return {};
}

// Pieces of the result rows.
//    L1=
inline constexpr std::string_view prefix_l1_v1 = "   L1=";
//    L2=
inline constexpr std::string_view prefix_l2_v1 = "   L2=";
//    C= 
inline constexpr std::string_view prefix_c_v1 = "   C= ";
// мкГн
inline constexpr std::string_view unit_uh = "\xAC\xAA\x83\xAD";
// пФ
inline constexpr std::string_view unit_pf = "\xAF\x94";
// L1=
inline constexpr std::string_view prefix_l1_v2 = "L1=";
// L2=
inline constexpr std::string_view prefix_l2_v2 = "L2=";

// The texts no statement writes first, by their ids.
struct OwnText {
  TextId id;
  std::string_view text;
};
inline constexpr std::array own_texts = {
    OwnText{TextId::prefix_l1_v1, prefix_l1_v1}, OwnText{TextId::prefix_l2_v1, prefix_l2_v1},
    OwnText{TextId::prefix_c_v1, prefix_c_v1},   OwnText{TextId::unit_uh, unit_uh},
    OwnText{TextId::unit_pf, unit_pf},           OwnText{TextId::prefix_l1_v2, prefix_l1_v2},
    OwnText{TextId::prefix_l2_v2, prefix_l2_v2},
    // The answers compared with.
    OwnText{TextId::answer_1, "1"}, OwnText{TextId::answer_2, "2"}, OwnText{TextId::answer_q, "q"},
    OwnText{TextId::answer_Q, "Q"}, OwnText{TextId::answer_y, "y"}, OwnText{TextId::answer_Y, "Y"},
    OwnText{TextId::answer_n, "n"}, OwnText{TextId::answer_N, "N"},
};

// A text by its id; the empty text for TextId::none.
constexpr std::string_view text_by_id(TextId id) {
  for (const OwnText& t : own_texts)
    if (t.id == id) return t.text;
  return text_of(static_cast<std::uint16_t>(id));
}

}  // namespace calc

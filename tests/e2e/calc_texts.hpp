// The calculator's own texts as the end-to-end tests expect them, in UTF-8,
// and their code-page-866 bytes for runs in the C locale.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace e2e::calc {

// Rows 1 to 23 of the menu screen, each as written by one line of the menu.
inline constexpr std::array<std::string_view, 23> menu_rows = {
    "",
    "",
    "                      Программа расчета согласующего Т-звена",
    "",
    "",
    "                       Выберите вариант проведения расчета:",
    "",
    "    [1].  Формулы взяты из Справочника радиолюбителя-коротковолновика",
    "    под редакцией Тарханцева и Мирошко.   Исходные данные - входное и ",
    "    выходное сопротивления, требуемая добротность, частота.",
    "",
    "    [2]. Формулы из статьи В. Стародубова (РЛ КВ-УКВ 10/97). Исходные ",
    "    данные: емкость конденсатора, сопротивления, частота.",
    "",
    "               L1         L2",
    "         ----^^^^^^^---^^^^^^^------",
    "         |           |             |",
    "        ___          |            ___       Q - ВЫХОД",
    "        | |        _____          | |  ",
    "        | | R1     ----- C        | | R2 ",
    "        ---          |            ---",
    "         |           |             |",
    "         ---------------------------",
};

inline constexpr std::string_view menu_prompt = "Вариант? ";

inline constexpr std::string_view v1_prompt_r1 = "   Введите значение R1=";
inline constexpr std::string_view v1_prompt_r2 = "   Введите значение R2=";
inline constexpr std::string_view v1_prompt_q = "   Введите добротность:";
inline constexpr std::string_view v1_prompt_f = "   Введите частоту, МГц ";
inline constexpr std::string_view again_prompt = "Новый расчет? (y/n)";

inline constexpr std::array<std::string_view, 3> v2_hint_rows = {
    "  Емкость  конденсатора  выбирается в пределах 8..20*L,",
    "  где L - средняя длина волны, а также в зависимости от ",
    "  мощности. Т.е. при Р=4 Вт, С=8*L, при Р=100 Вт С=20*L ",
};
inline constexpr std::string_view v2_prompt_c = "  Выберите емкость конденсатора:";
inline constexpr std::string_view v2_prompt_r1 = "  R1=";
inline constexpr std::string_view v2_prompt_r2 = "  R2=";
inline constexpr std::string_view v2_prompt_f = "  Частота, МГц ";

inline constexpr std::string_view unit_uh = "мкГн";
inline constexpr std::string_view unit_pf = "пФ";

// The number of characters (code points) in UTF-8 text: its width in cells.
inline size_t width_of(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Code page 866 for the characters that the calculator's texts use: ASCII,
// the Cyrillic letters, and the few glyphs the tests type.
inline std::string cp866(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    auto b0 = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    size_t len = 1;
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = (char32_t{b0} & 0x1F) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      cp = (char32_t{b0} & 0x0F) << 12 | (char32_t{static_cast<unsigned char>(utf8[i + 1])} & 0x3F) << 6 |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
      len = 3;
    } else {
      throw std::invalid_argument("cp866: not UTF-8");
    }
    i += len;
    unsigned byte = 0;
    if (cp < 0x80)
      byte = static_cast<unsigned>(cp);
    else if (cp >= 0x410 && cp <= 0x43F)
      byte = 0x80 + static_cast<unsigned>(cp - 0x410);
    else if (cp >= 0x440 && cp <= 0x44F)
      byte = 0xE0 + static_cast<unsigned>(cp - 0x440);
    else if (cp == 0x401)
      byte = 0xF0;
    else if (cp == 0x451)
      byte = 0xF1;
    else if (cp == 0x25A0)
      byte = 0xFE;
    else
      throw std::invalid_argument("cp866: character outside the table");
    out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace e2e::calc

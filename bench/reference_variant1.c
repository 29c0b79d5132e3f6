/* The floor for the batch benchmark: the least a program can do with the
 * calculator's variant-1 input stream. It reads the menu answer, then passes
 * of R1, R2, Q and F with strtod and a new-calculation answer after each,
 * computes the element values with the same formulas in long double (each
 * statement's result kept as a float, as the calculator keeps a single), and
 * prints the three result rows with printf. No menu, prompts or echo. With
 * the argument "utf8" the units go out in UTF-8, as the calculator writes them
 * in a UTF-8 locale. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char line[512];

static int next_line(void) {
  size_t n;
  if (fgets(line, sizeof line, stdin) == NULL) return 0;
  n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  return 1;
}

static int next_number(float* x) {
  if (!next_line()) return 0;
  *x = (float)strtod(line, NULL);
  return 1;
}

int main(int argc, char** argv) {
  const long double K = (float)6.2852;
  const int utf8 = argc > 1 && strcmp(argv[1], "utf8") == 0;
  /* Microhenries and picofarads in code page 866, or in UTF-8. */
  const char* uh = utf8 ? "\xD0\xBC\xD0\xBA\xD0\x93\xD0\xBD" : "\xAC\xAA\x83\xAD";
  const char* pf = utf8 ? "\xD0\xBF\xD0\xA4" : "\xAF\x94";
  float R1, R2, Q, F, XL1, XL2, XC, L1, L2, C;
  long double t;

  if (!next_line()) return 1;
  for (;;) {
    if (!next_number(&R1) || !next_number(&R2) || !next_number(&Q) || !next_number(&F)) return 1;
    XL1 = (float)((long double)R1 * Q);
    t = sqrtl((powl(Q, 2) + 1) * R1 / R2 - 1);
    XL2 = (float)(t * R2);
    XC = (float)((powl(Q, 2) + 1) * R1 / (sqrtl((powl(Q, 2) + 1) * R1 / R2 - 1) + Q));
    L1 = (float)(XL1 / (K * F));
    L2 = (float)(XL2 / (K * F));
    C = (float)(powl(10, 6) / (K * F * XC));
    printf("   L1=% .7G %s\r\n", (double)L1, uh);
    printf("   L2=% .7G %s\r\n", (double)L2, uh);
    printf("   C= % .7G %s\r\n\r\n\r\n", (double)C, pf);
    if (!next_line()) return 1;
    if (strcmp(line, "y") != 0 && strcmp(line, "Y") != 0) break;
  }
  return 0;
}

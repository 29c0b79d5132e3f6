/* The floor for the variant-2 batch benchmark: the least a program can do
 * with the calculator's variant-2 input stream. It reads the menu answer, then
 * passes of C, R1, R2 and F with strtod and a new-calculation answer after
 * each, computes the two inductances with the same formulas in long double
 * (each statement's result kept as a float, as the calculator keeps a single),
 * and prints the two result rows with printf. No menu, prompts, picture or
 * echo. With the argument "utf8" the units go out in UTF-8, as the calculator
 * writes them in a UTF-8 locale. */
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

/* (sqrt(Ra / Rb - (K * FHZ * CF * Ra)^2) + 1) / ((K * FHZ)^2 * CF) * 10^6 */
static float inductance(long double K, float FHZ, float CF, float Ra, float Rb) {
  long double t = sqrtl((long double)Ra / Rb - powl(K * FHZ * CF * Ra, 2)) + 1;
  return (float)(t / (powl(K * FHZ, 2) * CF) * powl(10, 6));
}

int main(int argc, char** argv) {
  const long double K = (float)6.2852;
  /* Microhenries in code page 866, or in UTF-8. */
  const char* unit = argc > 1 && strcmp(argv[1], "utf8") == 0 ? "\xD0\xBC\xD0\xBA\xD0\x93\xD0\xBD" : "\xAC\xAA\x83\xAD";
  float C, R1, R2, F, FHZ, CF, L1, L2;

  if (!next_line()) return 1;
  for (;;) {
    if (!next_number(&C) || !next_number(&R1) || !next_number(&R2) || !next_number(&F)) return 1;
    FHZ = (float)(powl(10, 6) * F);
    CF = (float)(powl(10, -12) * C);
    L1 = inductance(K, FHZ, CF, R1, R2);
    L2 = inductance(K, FHZ, CF, R2, R1);
    printf("\r\nL1=% .7G %s\r\n", (double)L1, unit);
    printf("L2=% .7G %s\r\n\r\n", (double)L2, unit);
    if (!next_line()) return 1;
    if (strcmp(line, "y") != 0 && strcmp(line, "Y") != 0) break;
  }
  return 0;
}

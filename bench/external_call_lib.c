/* The library external_call_bench calls into. */
double add2(double a, double b) { return a + b; }
/* A real and a string: the libffi path. */
double scaled_length(double k, const char* s) {
  double n = 0;
  while (*s++) n += 1;
  return k * n;
}

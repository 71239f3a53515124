/* The library external_call_bench calls into. */
double add2(double a, double b) { return a + b; }

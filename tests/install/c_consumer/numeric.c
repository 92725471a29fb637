/* A plain C99 program built against the installed numeric library through pkg-config: it
 * shows quelvarwind.h is valid C and the library links with nothing else. */
#include <quelvarwind.h>

#include <math.h>
#include <stdio.h>

int main(void) {
  /* Heading north at 5 kn, the apparent wind 5 kn from dead astern: a following true wind
   * of 10 kn from the south, exactly. */
  const qw_wind w = qw_true_wind(0.0, 5.0, 180.0, 5.0);
  const qw_wind calm = qw_true_wind(0.0, 5.0, 0.0, 5.0);
  if (w.angle != 180.0 || w.direction != 180.0 || w.speed != 10.0) {
    fprintf(stderr, "unexpected true wind: %.17g %.17g %.17g\n", w.angle, w.direction, w.speed);
    return 1;
  }
  if (!isnan(calm.direction) || calm.speed != 0.0) {
    fprintf(stderr, "a calm has no direction\n");
    return 1;
  }
  printf("C consumer: numeric library %s as expected\n", qw_version());
  return 0;
}

/*
 * c_check.h -- what the C99 programs that hold a public header to its
 * stated signatures share: CHECK, which counts a condition that fails in
 * failures and says where it failed, and any_function, the one type the
 * functions of a table of them are cast to.
 */
#ifndef OIEXCHANGE_C_CHECK_H
#define OIEXCHANGE_C_CHECK_H

#include <stdio.h>

static int failures = 0;
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

typedef void (*any_function)(void);

#endif /* OIEXCHANGE_C_CHECK_H */

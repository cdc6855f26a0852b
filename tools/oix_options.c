/*
 * oix_options.c -- the command line of a command: long and short options,
 * bundled and with values, operands, and usage errors.
 */
#include "oix.h"

static int unknown_option(const char *command, const char *option) {
  fputs("oix ", stderr);
  fputs(command, stderr);
  fputs(": unknown option '", stderr);
  put_escaped(stderr, option, 0, 0);
  fprintf(stderr, "'\nTry 'oix %s --help'.\n", command);
  return -1;
}

/* An option's value given to it; -1 after printing a usage error. */
static int take_value(const char *command, const option_spec *s,
                      const char *option, const char *value) {
  if (!value) {
    fprintf(stderr, "oix %s: option '%s' needs a value\nTry 'oix %s --help'.\n",
            command, option, command);
    return -1;
  }
  const char *wrong = s->take(s->context, value);
  if (!wrong) return 0;
  fprintf(stderr, "oix %s: %s '", command, wrong);
  put_escaped(stderr, value, 0, 0);
  fprintf(stderr, "'\nTry 'oix %s --help'.\n", command);
  return -1;
}

/* Splits argv (after the command word) into options and operands; operands
   are gathered at the front of argv, in order.  Returns the number of
   operands, or -1 after printing a usage error.  Sets *pHelp on -h. */
int parse_options(const char *command, int argc, char **argv,
                         const option_spec *specs, int *pHelp) {
  int noperands = 0;
  int optionsDone = 0;
  for (int i = 0; i < argc; ++i) {
    char *arg = argv[i];
    /* A lone "-" is an operand: the file named "-". */
    if (optionsDone || arg[0] != '-' || arg[1] == '\0') {
      argv[noperands++] = arg;
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      optionsDone = 1;
      continue;
    }
    if (arg[1] == '-') {
      const char *name = arg + 2;
      const char *eq = strchr(name, '=');
      const size_t len = eq ? (size_t)(eq - name) : strlen(name);
      int found = 0;
      if (strcmp(name, "help") == 0) {
        *pHelp = found = 1;
      }
      for (const option_spec *s = specs; !found && s->longName; ++s) {
        if (strlen(s->longName) != len || strncmp(name, s->longName, len) != 0) continue;
        found = 1;
        if (s->take) {
          const char *value = eq ? eq + 1 : (i + 1 < argc ? argv[++i] : NULL);
          if (take_value(command, s, arg, value) < 0) return -1;
        } else if (eq) {
          return unknown_option(command, arg);
        } else {
          *s->pFlag = 1;
        }
      }
      if (!found) return unknown_option(command, arg);
      continue;
    }
    /* Bundled short options: -sq is -s -q; a value may follow its letter
       (-j4) or come as the next argument (-j 4). */
    int valueTaken = 0;
    for (const char *c = arg + 1; *c && !valueTaken; ++c) {
      int found = 0;
      if (*c == 'h') {
        *pHelp = found = 1;
      }
      for (const option_spec *s = specs; !found && s->longName; ++s) {
        if (s->shortName != *c) continue;
        found = 1;
        if (s->take) {
          char option[3] = {'-', *c, '\0'};
          const char *value = c[1] ? c + 1 : (i + 1 < argc ? argv[++i] : NULL);
          if (take_value(command, s, option, value) < 0) return -1;
          valueTaken = 1;  /* the rest of arg, if any, was the value */
        } else {
          *s->pFlag = 1;
        }
      }
      if (!found) {
        char option[3] = {'-', *c, '\0'};
        return unknown_option(command, option);
      }
    }
  }
  return noperands;
}

int usage_error(const char *command, const char *message) {
  fprintf(stderr, "oix %s: %s\nTry 'oix %s --help'.\n", command, message,
          command);
  return EXIT_USAGE;
}

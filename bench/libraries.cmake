# set(BENCH_LIBS_<program> <libraries>) for each benchmark program.

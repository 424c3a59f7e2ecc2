# set(BENCH_LIBS_<program> <libraries>) for each benchmark program.
set(BENCH_LIBS_board_frame_bench game_shell)

# set(BENCH_LIBS_<program> <libraries>) for each benchmark program.
set(BENCH_LIBS_board_frame_bench game_shell smplgen_tones sprggen_image)
set(BENCH_LIBS_board_program_bench game_program_base)
set(BENCH_LIBS_scalable_allocator_bench engine_core)
set(BENCH_LIBS_unit_manager_bench engine_app engine_render)
set(BENCH_LIBS_property_pool_bench engine_core)
set(BENCH_LIBS_stream_bench engine_core)
set(BENCH_LIBS_board_sound_bench game_shell smplgen_tones sprggen_image)
set(BENCH_LIBS_video_renderer_bench game_shell)

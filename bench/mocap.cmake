# bench_mocap: the motion-capture parser against a from_chars tokeniser.
orv_add_benchmark(NAME bench_mocap SOURCES bench_mocap.cpp LIBS orv_codecs)

# Bursts of knob changes into bound widgets against plain queued widget calls.
orv_add_benchmark(NAME bench_ui SOURCES bench_ui.cpp LIBS orv_formfixture Qt5::Widgets)

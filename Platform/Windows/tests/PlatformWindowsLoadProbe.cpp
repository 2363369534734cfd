// A library the LoadLibraryW tests load at run time.
extern "C" {
__attribute__((visibility("default"))) int JovLoadProbeAnswer() { return 42; }
__attribute__((visibility("default"))) int JovLoadProbeValue = 5;
}

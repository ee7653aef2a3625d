// A small shared library that the dynamic-library tests load at run time.

extern "C" __attribute__((visibility("default"))) int NTestModuleAnswer() {
    return 42;
}

extern "C" __attribute__((visibility("default"))) int NTestModuleAdd(int a, int b) {
    return a + b;
}

// A module with nothing in it but one function, loaded and unloaded by the image pin test.
extern "C" __attribute__((visibility("default"))) int zrvPinProbe() { return 7; }

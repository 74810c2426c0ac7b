// The door program: one run per call.
int main(int, char**) { return 0; }

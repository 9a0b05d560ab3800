// The child of the spawn benchmark: ends at once.
int main() { return 0; }

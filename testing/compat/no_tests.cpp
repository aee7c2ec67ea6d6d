// The test program of a folder whose tests all run on Linux only.
int main() {
  return 0;
}

# Sourced by the benchmarks that time parallel compiles: write_cc_project
# DIR writes f1.c .. f199.c, main.c and a makefile that compiles each with
# cc -c and links them, and leaves the object names in $objects.
write_cc_project() {
  local dir=$1 i
  rm -rf "$dir" && mkdir -p "$dir"
  objects="main.o"
  for i in $(seq 1 199); do
    printf 'int f%d(int x) { int s = 0; for (int i = 0; i < x; ++i) s += i * %d; return s; }\n' "$i" "$i" >"$dir/f$i.c"
    objects="$objects f$i.o"
  done
  printf 'int f1(int);\nint main(void) { return f1(3) == 3 ? 0 : 1; }\n' >"$dir/main.c"
  {
    echo "OBJS = $objects"
    echo "app: \$(OBJS)"
    printf '\tcc -o app $(OBJS)\n'
    echo ".SUFFIXES: .c .o"
    echo ".c.o:"
    printf '\tcc -c $<\n'
  } >"$dir/makefile"
}

# Joins the runs of one benchmark program into one table: per size, the median of the TARVO
# runs, the median of the Open MPI runs, and TARVO's figure divided by Open MPI's.
#
# Input lines: "LIBRARY SIZE ITERATIONS VALUE", LIBRARY being tarvo or openmpi, one line per
# row of every successful run. Variables: unit (the programs' "# unit" word).
# Output: "SIZE TARVO OPENMPI RATIO"; a library without figures shows n/a and the ratio -.

function median(lib, size,    n, i, j, x, values) {
  n = count[lib, size]
  if (n == 0) return ""
  for (i = 1; i <= n; i++) values[i] = value[lib, size, i] + 0
  for (i = 2; i <= n; i++) {
    x = values[i]
    for (j = i - 1; j >= 1 && values[j] > x; j--) values[j + 1] = values[j]
    values[j + 1] = x
  }
  if (n % 2) return values[(n + 1) / 2]
  return (values[n / 2] + values[n / 2 + 1]) / 2
}

NF == 4 {
  lib = $1; size = $2 + 0
  value[lib, size, ++count[lib, size]] = $4
  if (!(size in seen)) { seen[size] = 1; sizes[++nsizes] = size }
}

END {
  for (i = 2; i <= nsizes; i++) {
    x = sizes[i]
    for (j = i - 1; j >= 1 && sizes[j] > x; j--) sizes[j + 1] = sizes[j]
    sizes[j + 1] = x
  }
  printf "# %-10s %14s %14s %12s\n", "size_bytes", "tarvo_" unit, "openmpi_" unit, "ratio"
  for (i = 1; i <= nsizes; i++) {
    size = sizes[i]
    t = median("tarvo", size); o = median("openmpi", size)
    ratio = (t != "" && o != "" && o > 0) ? sprintf("%.3f", t / o) : "-"
    printf "  %-10d %14s %14s %12s\n", size, t == "" ? "n/a" : sprintf("%.3f", t),
           o == "" ? "n/a" : sprintf("%.3f", o), ratio
  }
}

#!/usr/bin/env bash
# Checks that the two shipped libraries bind their own references to the names they export at link time: no
# relocation left for the dynamic linker (a PLT slot, a GOT entry, an address in data) names a symbol that the
# library itself defines, so a host's function of the same name can never take the place of the library's own.
# The one exception is libZentaro's kDelayBuffer, the process's one latency line, which a host that reads it
# directly copies into itself: the library must reach it through the GOT (modules/zentaro/zentaro_interposable.list).
# Works on stripped libraries (it reads the dynamic symbol table and the dynamic relocations only) and on other
# processors' libraries (readelf reads any ELF file).
#   check_local_binding.sh <libZentaro.so> <libKestrumDll.so>
set -euo pipefail
engine=$1
decoder=$2

status=0
check() {
  local lib=$1 open_by_design=$2
  local defined relocated bound_late
  defined=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sort -u)
  if [ -z "$defined" ]; then
    echo "$(basename "$lib"): no exported symbol found"
    status=1
    return
  fi
  # readelf -rW: offset, info, type, symbol value, symbol name[@version] + addend; relative relocations name none.
  relocated=$(readelf -rW "$lib" | awk '$3 ~ /^R_/ && NF >= 5 && $5 != "+" { sub(/@.*/, "", $5); print $3, $5 }')
  bound_late=$(awk 'NR == FNR { own[$1] = 1; next } ($2 in own)' <(echo "$defined") <(echo "$relocated") |
               grep -vE " (${open_by_design:-^})$" || true)
  echo "$(basename "$lib"): $(wc -l <<<"$defined") exported symbols, $(wc -l <<<"$relocated") relocations" \
       "naming a symbol; against its own exports only: ${open_by_design:-none}"
  if [ -n "$bound_late" ]; then
    echo "  left to the dynamic linker (a host's definition of the name would take their place):"
    sort -u <<<"$bound_late" | sed 's/^/    /' | head -40
    status=1
  fi
}
check "$engine" 'kDelayBuffer'
check "$decoder" ''
exit $status

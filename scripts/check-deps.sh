#!/usr/bin/env bash
# Checks that scripts/deps.sh names what a fresh machine needs: every package
# the CMake configure step found (each Qt component, every find module and
# pkg-config module) must come from a Debian package inside the hard-dependency
# closure of deps.sh's list. A package that is only recommended by something
# in the list (and so missing after an install with --no-install-recommends)
# fails the check. Reads the CMake cache of the given build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build}}
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "no CMake cache at $cache: configure first"; exit 2; }

mapfile -t packages < <(sed -n '/^PACKAGES=(/,/^)/p' scripts/deps.sh | sed '1d;$d' | tr ' ' '\n' | sed '/^$/d')
[ ${#packages[@]} -gt 0 ] || { echo "no package list in scripts/deps.sh"; exit 2; }

closure=$(mktemp)
trap 'rm -f "$closure"' EXIT
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "${packages[@]}" 2>/dev/null | grep -v '^ ' | sed 's/:.*//' | sort -u > "$closure"

# One line per found package: its name and the files that make it up.
declare -A files
while IFS= read -r line; do
    name=${line%%:*}
    value=${line#*=}
    [ -e "$value" ] || continue
    case "$name" in
        CMAKE_*) continue ;;
        *_DIR)
            [ -d "$value" ] || continue
            package=${name%_DIR}
            config="$value/${package}Config.cmake"
            [ -f "$config" ] || config=$(find "$value" -maxdepth 1 \( -name '*Config.cmake' -o -name '*-config.cmake' \) | head -n1)
            [ -n "$config" ] || continue
            files[$package]+="$config " ;;
        pkgcfg_lib_*)
            # pkgcfg_lib_<module prefix>_<library>
            package=${name#pkgcfg_lib_}
            files[${package%_*}]+="$value " ;;
        *_LIBRARY*|*_EXECUTABLE)
            [ -f "$value" ] || continue
            package=${name%%_LIBRARY*}
            package=${package%_EXECUTABLE}
            # A find module's component (OPENGL_egl) belongs to its package.
            [[ $package =~ ^(.+)_[a-z][a-z0-9]*$ ]] && package=${BASH_REMATCH[1]}
            files[$package]+="$value " ;;
    esac
done < <(grep -E '^[A-Za-z0-9_]+:(PATH|FILEPATH)=/' "$cache")

# The Debian package that installed each file, also through a symbolic link;
# one query for all of them.
declare -A owners_of
query=()
for list in "${files[@]}"; do
    for file in $list; do
        query+=("$file" "$(readlink -f "$file")")
    done
done
while IFS= read -r line; do
    pkgs=${line%%: /*}
    path=/${line#*: /}
    owners_of[$path]=$(echo "$pkgs" | cut -d, -f1 | cut -d: -f1)
done < <(dpkg -S "${query[@]}" 2>/dev/null || true)
owner() {
    local file=$1
    if [ -n "${owners_of[$file]:-}" ]; then
        echo "${owners_of[$file]}"
    else
        echo "${owners_of[$(readlink -f "$file")]:-}"
    fi
}

failed=0
for package in $(printf '%s\n' "${!files[@]}" | sort); do
    provided=""
    owners=""
    for file in ${files[$package]}; do
        o=$(owner "$file")
        [ -n "$o" ] || continue
        owners+="$o "
        grep -qx "$o" "$closure" && provided="$o"
    done
    # A package counts as provided when one of its parts comes with the list
    # (a find module also notes the optional parts it happened to find).
    if [ -n "$provided" ]; then
        echo "ok      $package ($provided)"
    elif [ -n "$owners" ]; then
        echo "MISSING $package: from $(echo "$owners" | tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')- not in the hard dependencies of scripts/deps.sh"
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "scripts/deps.sh does not install everything the build found; add the packages above."
    exit 1
fi
echo "every package the configure step found comes with scripts/deps.sh"

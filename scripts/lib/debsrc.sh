# shellcheck shell=bash
# Sourced by the scripts that cross-build libraries from Debian's own source
# packages (scripts/build-windows, scripts/build-web). Expects $me (the
# script's name, for messages) and $deps (the folder of logs, sources and
# built libraries, .deps/ of the checkout).
#   logged LOG WHAT CMD...            runs CMD with its output in LOG; on
#                                     failure says WHAT failed, shows the end
#                                     of LOG and ends the script
#   debian_source_dir PKG             prints the folder of PKG's unpacked
#                                     source in $deps/src, fetching it first
#                                     when it is not there
#   cmake_library NAME SRC PREFIX ARG...
#                                     configures SRC with ARG..., builds it and
#                                     installs it into PREFIX, once: a stamp
#                                     in PREFIX says it is done
# The source packages are fetched through a private, temporary apt sources
# list, lists folder and cache: the machine's apt configuration stays as it is.

logged() {
    local log=$1 what=$2
    shift 2
    if ! "$@" >"$log" 2>&1; then
        echo "$me: $what failed; the end of $log:" >&2
        tail -n 25 "$log" >&2
        exit 1
    fi
}

# Writes to stdout a deb-src entry for the distribution's main suite that
# mirrors the machine's own deb entry for it: the same archive, keyring and
# options, in the same format. apt itself tells which entry that is.
deb_src_entry() {
    local codename=$1 entry file n
    entry=$(apt-get indextargets --format '$(SOURCESENTRY)' \
                'Created-By: Packages' 'Target-Of: deb' "Release: $codename" | head -n1)
    [[ -n $entry ]] || return 1
    file=${entry%:*} n=${entry##*:}
    case $file in
    *.sources)
        # deb822: the n-th stanza (comment lines alone make none).
        awk -v n="$n" -v suite="$codename" '
            BEGIN { RS = ""; FS = "\n" }
            {
                real = 0
                for (i = 1; i <= NF; i++) if ($i !~ /^[ \t]*#/) real = 1
                if (!real || ++k != n) next
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^[ \t]*#/ || $i ~ /^Enabled:/) continue
                    if ($i ~ /^Types:/) print "Types: deb-src"
                    else if ($i ~ /^Suites:/) print "Suites: " suite
                    else if ($i ~ /^Components:/) print "Components: main"
                    else print $i
                }
                exit
            }' "$file"
        ;;
    *)
        # One-line format: "deb [options] URI suite components", line n.
        awk -v n="$n" -v suite="$codename" '
            NR == n {
                line = "deb-src"; i = 2
                if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) line = line " " $(i++); line = line " " $(i++) }
                print line, $i, suite, "main"
                exit
            }' "$file"
        ;;
    esac
}

# Fetches and unpacks Debian's source package PKG into the current folder,
# through a private sources list, lists and cache in a temporary folder.
fetch_debian_source() (
    local pkg=$1 codename tmp
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n $codename ]] || { echo "$me: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }
    tmp=$(mktemp -d /tmp/twindial-apt-XXXXXX)
    # shellcheck disable=SC2064
    trap "rm -rf '$tmp'" EXIT  # this function runs in a subshell of its own
    mkdir -p "$tmp/parts" "$tmp/lists/partial" "$tmp/cache/archives/partial"
    # apt, as root, downloads as its own user "_apt".
    chmod 755 "$tmp"
    if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
        chown -R _apt "$tmp/lists/partial" "$tmp/cache/archives/partial"
    fi
    # The entry goes in the format of the one it mirrors.
    local list=$tmp/sources.list
    if [[ -n $(apt-get indextargets --format '$(SOURCESENTRY)' 'Created-By: Packages' \
                    'Target-Of: deb' "Release: $codename" | grep '\.sources:' | head -n1) ]]; then
        list=$tmp/parts/deb-src.sources
    fi
    if ! deb_src_entry "$codename" >"$list" || [[ ! -s $list ]]; then
        echo "$me: no deb entry for $codename in the apt sources to mirror as deb-src" >&2
        exit 1
    fi
    echo "$me: fetching the $pkg source package through a private deb-src entry:"
    sed 's/^/    /' "$list"
    # The machine's hooks after an update (cache cleaners, AppStream) have
    # nothing to do with this private index.
    printf '#clear APT::Update::Post-Invoke;\n#clear APT::Update::Post-Invoke-Success;\n' >"$tmp/apt.conf"
    local private=(-c "$tmp/apt.conf" -o Dir::Etc::SourceList="$tmp/sources.list"
                   -o Dir::Etc::SourceParts="$tmp/parts"
                   -o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache")
    logged "$deps/$pkg-index.log" "reading the deb-src index (apt-get update)" \
        apt-get "${private[@]}" update
    logged "$deps/$pkg-source.log" "fetching the $pkg source package (apt-get source)" \
        apt-get "${private[@]}" source "$pkg"
)

debian_source_dir() {
    local pkg=$1 src
    mkdir -p "$deps/src"
    src=$(find "$deps/src" -maxdepth 1 -type d -name "$pkg-*" | head -n1)
    if [[ -z $src ]]; then
        (cd "$deps/src" && fetch_debian_source "$pkg") >&2 || exit 1
        src=$(find "$deps/src" -maxdepth 1 -type d -name "$pkg-*" | head -n1)
        [[ -n $src ]] || { echo "$me: apt-get source gave no $pkg-* folder in $deps/src" >&2; exit 1; }
    fi
    echo "$src"
}

cmake_library() {
    local name=$1 src=$2 prefix=$3
    shift 3
    [[ -f $prefix/.$name-built ]] && return 0
    echo "$me: cross-building $(basename "$src") into $prefix"
    rm -rf "$deps/$name-build"
    logged "$deps/$name-configure.log" "configuring $name" \
        cmake -S "$src" -B "$deps/$name-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
    logged "$deps/$name-build.log" "building $name" cmake --build "$deps/$name-build" -j2
    logged "$deps/$name-install.log" "installing $name into $prefix" cmake --install "$deps/$name-build"
    touch "$prefix/.$name-built"
}

# Sourced by the scripts that build: where a build goes, and how many compile jobs it runs.
# Expects $here (the source tree) to be set by the script that sources it.

# build_dir VARIABLE DEFAULT: the folder named by the environment variable VARIABLE, else
# DEFAULT. An absolute path is taken as it is, a relative one inside the source tree, so the
# scripts find the same folder from any working directory.
build_dir() {
    local dir=${!1:-$2}
    case $dir in
    /*) ;;
    *) dir="$here/$dir" ;;
    esac
    printf '%s\n' "$dir"
}

# JOBS: compile and test jobs (default: the number of processors).
jobs=${JOBS:-$(nproc)}

# bash completion for tarvo: host options in front, then make's switches and
# the makefile's targets, which `tarvo --targets` lists (reading the makefile,
# making nothing). Installed as share/bash-completion/completions/tarvo.

_tarvo() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}
    # tarvo's own options, as its table has them (a test holds them to it).
    local host_options="--help --version --json --private-stack --jobs= --jobserver-style= --keep-going --directory= --build-log=
        --no-build-log --always-make
        --compdb --compdb-compiler= --preview --graph --trace= --targets --why --"
    local switches="-d -i -l -n -p -q -r -s -t -f -?"
    COMPREPLY=()

    # Host options stand only in front of the first make argument; the
    # makefile the targets come from is the one -f names, in the directory
    # that -C names (-C, like -j and -k, anywhere).
    local i word in_front=1 makefile= directories=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -C || $word == --directory ]]; then
            [[ $word == --directory && ${COMP_WORDS[i+1]} == = ]] && ((i++))
            ((i + 1 < COMP_CWORD)) && directories+=(-C "${COMP_WORDS[i+1]}")
            ((i++))
            continue
        elif [[ $word == -C?* ]]; then
            directories+=("$word")
            continue
        fi
        # -j or --jobs, and the count after it
        if ((in_front)) && [[ $word == -j || $word == --jobs ]]; then
            [[ ${COMP_WORDS[i+1]} =~ ^[0-9]+$ ]] && ((i++))
            continue
        fi
        # --why and the target after it
        if ((in_front)) && [[ $word == --why ]]; then
            ((i++))
            continue
        fi
        if ((in_front)) && [[ $word == --* || $word == = || $word == -h || $word == -k ]]; then
            [[ $word == -- ]] && in_front=0
            continue
        fi
        ((i > 1)) && [[ ${COMP_WORDS[i-1]} == = ]] && continue  # the value of --trace=FILE
        # --compdb-compiler=NAME:STYLE, which bash splits at ":" too
        if ((i > 2)) && [[ $word == : && ${COMP_WORDS[i-2]} == = ]]; then
            ((i++))
            continue
        fi
        in_front=0
        if [[ $word == -f ]]; then
            makefile=${COMP_WORDS[i+1]}
        elif [[ $word == -f?* ]]; then
            makefile=${word#-f}
        fi
    done

    # A file name: after -f, and after --trace= (bash splits words at "=").
    if [[ $prev == -f ]] || [[ $prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --trace ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
    fi
    if [[ $prev == -C || $prev == --directory ]] ||
        [[ $prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --directory ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
    fi
    if ((in_front)) && [[ $cur == --* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$host_options" -- "$cur")
        if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$switches" -- "$cur")
        return
    fi
    # Targets, not .DEFAULT or the inference rules (.c.obj), which cannot be goals.
    local targets
    targets=$("$program" --targets "${directories[@]}" ${makefile:+-f "$makefile"} 2>/dev/null |
        cut -f1 | grep -v '^\.')
    mapfile -t COMPREPLY < <(compgen -W "$targets" -- "$cur")
}

complete -F _tarvo tarvo

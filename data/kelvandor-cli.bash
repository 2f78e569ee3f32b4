# Bash completion for kelvandor-cli. Commands, options and option values are
# read from the program's own --help at each Tab, so they follow the program
# as commands and options come and go.

# One line per entry of a help text: NAMES<TAB>TYPE<TAB>DESCRIPTION, where
# NAMES are the option's spellings separated by commas (or a positional's
# name) and TYPE is empty for a flag.
_kelvandor_cli_entries()
{
    "$@" --help 2>/dev/null | awk '
        function flush() {
            if (term == "") return
            n = split(term, w, " ")
            type = (n > 1 && w[2] ~ /^[A-Z][A-Z0-9_]*(:|=|$)/) ? w[2] : ""
            printf "%s\t%s\t%s\n", w[1], type, desc
            term = ""; desc = ""
        }
        /^[A-Za-z].*:$/ { flush(); section = $0; next }
        section == "" { next }
        /^    / { sub(/^ +/, ""); desc = desc == "" ? $0 : desc " " $0; next }
        /^  [^ ]/ {
            flush(); line = substr($0, 3)
            if (match(line, /   +/)) { term = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
            else term = line
            next
        }
        END { flush() }'
}

_kelvandor_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local prog=${words[0]} command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_kelvandor_cli_entries "$prog" | cut -f1 | grep -- '^-' | tr ',' ' ')" -- "$cur"))
        else
            # The commands are the entries of the top-level help that are not options.
            COMPREPLY=($(compgen -W "$(_kelvandor_cli_entries "$prog" | cut -f1 | grep -v -- '^-')" -- "$cur"))
        fi
        return
    fi

    local entries line names type desc
    entries=$(_kelvandor_cli_entries "$prog" "$command")

    if [[ $prev == -* ]]; then
        # Split by hand: read would merge the two tabs around a flag's empty
        # type, and take the description for its type.
        while IFS= read -r line; do
            names=${line%%$'\t'*} line=${line#*$'\t'}
            type=${line%%$'\t'*} desc=${line#*$'\t'}
            [[ ,$names, == *,"$prev",* && -n $type ]] || continue
            if [[ $type == *'{'*'}'* ]]; then
                # A fixed set: TEXT:{text,csv,json}
                type=${type#*\{}
                type=${type%%\}*}
                COMPREPLY=($(compgen -W "${type//,/ }" -- "$cur"))
            elif [[ $desc =~ :\ ([a-z0-9-]+(,\ [a-z0-9-]+)+)$ ]]; then
                # Names listed at the end of the description: "...: euc-kr, cp949, gbk"
                COMPREPLY=($(compgen -W "${BASH_REMATCH[1]//,/}" -- "$cur"))
            elif [[ $type == *:COLOR* ]]; then
                # A colour, #RRGGBB: no file name is one.
                :
            elif [[ $type == TEXT* ]]; then
                _filedir
            fi
            return
        done <<<"$entries"
    fi
    [[ $split == true ]] && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(cut -f1 <<<"$entries" | grep -- '^-' | tr ',' ' ')" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
    else
        # Every positional is a file: an archive, a sprite, a portal table.
        _filedir
    fi
} &&
    complete -F _kelvandor_cli kelvandor-cli

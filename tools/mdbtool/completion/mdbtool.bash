# Bash completion for mdbtool: commands, options, files, and the table names
# of the file already on the line (read with "mdbtool tables").
# Load it with: source tools/mdbtool/completion/mdbtool.bash
#
# A password is never taken from the line: for a file that has one, the
# table names come only with MDBTOOL_PASSWORD exported or --password-file F
# on the line. Completion never asks for anything.

_mdbtool_commands="tables schema export create check import recover copy sql help"

# The options a command takes, as "mdbtool help COMMAND" lists them.
_mdbtool_options() {
    local password="--password --password-file --charset --help"
    case $1 in
        tables) echo "$password --all" ;;
        schema) echo "$password --ddl" ;;
        export|check|copy) echo "$password" ;;
        import|sql) echo "--password --password-file --help" ;;
        create|recover) echo "--help" ;;
    esac
}

# Adds the words of $1 (one a line) that start with $2 to COMPREPLY, quoted
# for the shell: table names may hold spaces.
_mdbtool_add_matching() {
    local word quoted
    while IFS= read -r word; do
        [[ -n $word && $word == "$2"* ]] || continue
        printf -v quoted '%q' "$word"
        COMPREPLY+=("$quoted")
    done <<<"$1"
}

_mdbtool_files() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -f -- "$1"))
}

_mdbtool() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local tool=${COMP_WORDS[0]}
    if ((COMP_CWORD == 1)); then
        _mdbtool_add_matching "$(printf '%s\n' $_mdbtool_commands --help --version)" "$cur"
        return
    fi
    local command=${COMP_WORDS[1]}
    if [[ $command == help ]]; then
        ((COMP_CWORD == 2)) && _mdbtool_add_matching "$(printf '%s\n' $_mdbtool_commands)" "$cur"
        return
    fi
    case $prev in
        --password-file) _mdbtool_files "$cur"; return ;;
        --charset) return ;;
        --ddl) _mdbtool_add_matching $'sqlite\npostgresql\nmysql' "$cur"; return ;;
    esac
    if [[ $cur == -* ]]; then
        _mdbtool_add_matching "$(printf '%s\n' $(_mdbtool_options "$command"))" "$cur"
        return
    fi

    # The words before this one that are not options, read as mdbtool reads
    # them; and the options that reading the file needs.
    local positional=() passing=() i word options=1
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((options)) && [[ $word == --password-file || $word == --charset ]]; then
            passing+=("$word" "${COMP_WORDS[i+1]}")
            ((i++))
        elif ((options)) && [[ $word == --ddl ]]; then
            ((i++))
        elif ((options)) && [[ $word == --password ]]; then
            # Its value, if it has one, is skipped; asking is never passed on.
            [[ $((i + 1)) -lt $COMP_CWORD && ${COMP_WORDS[i+1]} != -* ]] && ((i++))
        elif ((options)) && [[ $word == -- ]]; then
            options=0
        elif ((options)) && [[ $word == -?* ]]; then
            [[ $word == --password-file=* || $word == --charset=* ]] && passing+=("$word")
        else
            positional+=("$word")
        fi
    done

    case "$command:${#positional[@]}" in
        *:0) _mdbtool_files "$cur" ;;
        schema:1|export:1|import:1)
            local file=${positional[0]}
            file=${file/#\~/$HOME}
            [[ -f $file ]] || return
            local tables
            tables=$("$tool" tables "${passing[@]}" -- "$file" 2>/dev/null </dev/null)
            _mdbtool_add_matching "$tables" "${cur//\\/}"
            ;;
        import:2|copy:1) _mdbtool_files "$cur" ;;
    esac
}

complete -F _mdbtool mdbtool

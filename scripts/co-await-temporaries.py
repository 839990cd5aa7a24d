#!/usr/bin/env python3
"""Finds the statements with co_await that g++ 12 miscompiles.

    co-await-temporaries.py PATH...           check the C++ files in PATH (files or folders)
    co-await-temporaries.py --cases FILE...   check the checker on marked examples

g++ 12 destroys a second time a lambda with captures, or a braced temporary,
made in the same full-expression as a co_await (a statement, a `co_return
co_await`, or the condition of an if, while, for or switch): a shared_ptr
released once too often, a string freed twice. The safe form names the value
in a statement of its own and awaits the name:

    auto pending = actor_.call([s = self()] { ... });
    co_await std::move(pending);

This reads tokens, not types, so it sees the two forms that show in the
text: a lambda whose capture list is not empty, and a `{` that builds a
value (`T{...}`, a braced argument, `= {...}`). An aggregate built with
parentheses, `T(...)`, or by a default argument, looks like any call: the
g++ AddressSanitizer stage of scripts/test.sh is what catches those.

With --cases, each line that ends in the comment `// flagged` must be
reported, and no other line.

Exits 1 on a finding, or when there was no co_await to check at all (a
wrong path must not pass as a clean tree).
"""
import os
import re
import sys

TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?:u8|[uUL])?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|[uUL])?'(?:\\.|[^'\\\n])+')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9a-zA-Z_]|[0-9a-zA-Z_.])*)
  | (?P<word>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<punct>->\*?|::|\.\.\.|&&|\|\||<=>|[-+*/%^&|<>=!]=?|<<=?|>>=?|\+\+|--|.)
    """,
    re.VERBOSE | re.DOTALL,
)
DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n\\]|\\.)*", re.MULTILINE | re.DOTALL)

OPENERS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = {v: k for k, v in OPENERS.items()}
CONDITION_KEYWORDS = {"if", "while", "for", "switch"}
# After these a `{` opens a body or a compound statement, not a value.
BLOCK_AFTER = {")", ";", "}", "]", "else", "do", "try", "mutable", "noexcept", "override", "final", "const"}
SCOPE_KEYWORDS = {"class", "struct", "union", "enum", "namespace"}
# After these a `[` is an index, not the start of a lambda.
INDEX_AFTER = {")", "]", "delete", "operator"}


class Token:
    __slots__ = ("text", "line")

    def __init__(self, text, line):
        self.text = text
        self.line = line


def tokens(source):
    # Directives hold no statements; blank them out but keep the line count.
    source = DIRECTIVE.sub(lambda m: "\n" * m.group(0).count("\n"), source)
    out, line = [], 1
    for m in TOKEN.finditer(source):
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        text = m.group(0)
        if kind not in ("space", "comment"):
            if kind in ("raw", "string", "char"):
                text = '""'
            out.append(Token(text, line))
        line += m.group(0).count("\n")
    return out


def match_brackets(toks):
    match, stack = {}, []
    for i, t in enumerate(toks):
        if t.text in OPENERS:
            stack.append(i)
        elif t.text in CLOSERS and stack and toks[stack[-1]].text == CLOSERS[t.text]:
            j = stack.pop()
            match[i], match[j] = j, i
    return match


def is_identifier(text):
    return bool(re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", text))


def classify_braces(toks, match):
    """True for each `{` that opens a body, a scope or a compound statement."""
    block = {}
    enclosing = []  # openers around the current token
    for i, t in enumerate(toks):
        if t.text == "{":
            block[i] = opens_block(toks, i, enclosing, block)
        if t.text in OPENERS:
            enclosing.append(i)
        elif t.text in CLOSERS and enclosing:
            enclosing.pop()
    return block


def opens_block(toks, i, enclosing, block):
    if i == 0:
        return True
    before = toks[i - 1].text
    outer = enclosing[-1] if enclosing else None
    in_block = outer is None or (toks[outer].text == "{" and block.get(outer, False))
    if before in BLOCK_AFTER:
        return True
    if before in ("{", ":"):
        # A compound statement or a labelled one; inside parentheses or a
        # braced list it is a value (`for (x : {1, 2})`, `{{1}, {2}}`).
        return in_block
    if before == '""':  # extern "C" {
        return True
    if is_identifier(before) or before in (">", "*", "&", "&&"):
        return declares_scope(toks, i) or follows_return_type(toks, i)
    return False


def declares_scope(toks, i):
    j = i - 1
    while j >= 0 and toks[j].text not in (";", "{", "}", "(", "=", ","):
        if toks[j].text in SCOPE_KEYWORDS:
            return True
        j -= 1
    return False


def follows_return_type(toks, i):
    """`) -> T {`: the body of a function or lambda with a trailing return type."""
    j, depth = i - 1, 0
    while j > 0:
        text = toks[j].text
        if text in (")", "]"):
            depth += 1
        elif text in ("(", "["):
            if depth == 0:
                return False
            depth -= 1
        elif depth == 0 and text in (";", "{", "}", "=", "?", "return", "co_return", "co_await"):
            return False
        elif depth == 0 and text == "->":
            return toks[j - 1].text in (")", "]", "mutable", "noexcept", "const")
        j -= 1
    return False


def statement_of(toks, match, block, at):
    """The token range of the full-expression around the co_await at `at`."""
    start = None
    j = at - 1
    while j >= 0:
        text = toks[j].text
        if text in CLOSERS and j in match:
            opener = match[j]
            if text == ")" and opener > 0 and toks[opener - 1].text in CONDITION_KEYWORDS:
                start = j + 1  # the statement after `if (...)`
                break
            j = opener - 1
            continue
        if text == "{" and block.get(j, False) or text in (";", "else", "do"):
            start = j + 1
            break
        if text == "(" and j > 0 and (toks[j - 1].text in CONDITION_KEYWORDS or toks[j - 1].text == "constexpr"):
            return j + 1, match.get(j, len(toks))  # the condition itself
        j -= 1
    if start is None:
        start = 0
    j = at + 1
    while j < len(toks):
        text = toks[j].text
        if text in OPENERS and j in match:
            j = match[j] + 1
            continue
        if text == ";" or text in CLOSERS:
            break
        j += 1
    return start, j


def findings_in(toks):
    match = match_brackets(toks)
    block = classify_braces(toks, match)
    found = {}  # token index -> (line of the construct, line of the co_await, what)
    statements = 0
    for at, t in enumerate(toks):
        if t.text != "co_await":
            continue
        statements += 1
        start, end = statement_of(toks, match, block, at)
        k = start
        while k < end:
            text = toks[k].text
            if text == "{" and block.get(k, False):
                k = match.get(k, end) + 1  # another function's body: its own statements
                continue
            if text == "{":
                found.setdefault(k, (toks[k].line, t.line, "a braced value"))
            elif text == "[" and is_lambda(toks, k, match) and match.get(k, k + 1) > k + 1:
                found.setdefault(k, (toks[k].line, t.line, "a lambda with captures"))
            k += 1
    return statements, sorted(found.values())


def is_lambda(toks, k, match):
    if k + 1 < len(toks) and toks[k + 1].text == "[":
        return False  # an attribute
    if k == 0:
        return True
    before = toks[k - 1].text
    if before == "[":
        return False
    return not (before in INDEX_AFTER or is_identifier(before) and before not in KEYWORDS_BEFORE_VALUE)


KEYWORDS_BEFORE_VALUE = {"return", "co_return", "co_await", "co_yield", "throw", "case", "else", "do"}


def sources_under(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for root, dirs, files in os.walk(path):
            # Build folders hold generated code; fixtures hold examples, not sources.
            dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")) and d != "fixtures")
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".hpp", ".cc")):
                    yield os.path.join(root, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check_tree(paths):
    files = statements = 0
    problems = []
    for path in sources_under(paths):
        count, found = findings_in(tokens(read(path)))
        if count:
            files += 1
        statements += count
        for line, await_line, what in found:
            problems.append(f"{path}:{line}: {what} in the statement of the co_await on line {await_line}; "
                            "name it in a statement of its own and co_await the name")
    for p in problems:
        print(p)
    print(f"co_await statements: {statements} in {files} files checked, {len(problems)} with a capturing "
          "lambda or a braced value")
    if statements == 0:
        print("co_await statements: none found; is the path right?")
        return 1
    return 1 if problems else 0


def check_cases(paths):
    wrong = []
    marked_total = 0
    for path in paths:
        text = read(path)
        marked = {n for n, line in enumerate(text.splitlines(), 1) if line.rstrip().endswith("// flagged")}
        marked_total += len(marked)
        _, found = findings_in(tokens(text))
        reported = {line for line, _, _ in found}
        wrong += [f"{path}:{n}: marked but not reported" for n in sorted(marked - reported)]
        wrong += [f"{path}:{n}: reported but not marked" for n in sorted(reported - marked)]
    for w in wrong:
        print(w)
    print(f"co_await checker cases: {marked_total} marked lines in {len(paths)} files, {len(wrong)} wrong")
    return 1 if wrong or marked_total == 0 else 0


def main(argv):
    if argv[:1] == ["--cases"] and len(argv) > 1:
        return check_cases(argv[1:])
    if not argv or argv[0].startswith("-"):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    return check_tree(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

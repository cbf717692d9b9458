// Where a line break ends a statement in TypeScript, and where a comment
// belongs: the cases on which the grammar's own scanner decides.
interface R {
  set value(_: S)
  [K]: true
  get size(): number
  (x: number): string
}

interface V {
  k: A // note
    | B
  m: C
    & D
}

type T0 = number
const a = f() // x
/** doc */
const b = 1
const c = g() /* y */
let d = e
  ? f
  : g
let h = i // why
  ? j
  : k
let m = n
/* block
   comment */ ? o : p

function over(a: string): void
function over(a: number): void
function over(a: any) {
  return a
}

declare function ambient(): void
{}

abstract class Shape {
  abstract area(): number
  abstract name(): string
  describe() {
    return this.name()
  }
}

function opt(a?: number, b?, c?) {
  const q = a?.b ?? c
  const r = a ? .5 : 1
  return q
}

function destructure({ e }: { f: g }) {}
let s = t
(u)
let v = w
[0]
let x = y
++z
let aa = bb
!cc
let dd = ee
instanceof Object
let ff = gg
in hh
const tpl = `a${b}c`

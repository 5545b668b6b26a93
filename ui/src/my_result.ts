// The answer of the back end's state-changing commands: `{"Ok":null}` or `{"Err":"text"}`.

export type MyResult = { Ok: null } | { Err: string };

/** Reads a command answer; anything that is neither shape is a broken contract. */
export function read_my_result(json: unknown): MyResult {
  if (json !== null && typeof json === 'object' && !Array.isArray(json)) {
    const keys = Object.keys(json);
    const value = (json as Record<string, unknown>)[keys[0]];
    if (keys.length === 1 && keys[0] === 'Ok') return { Ok: null };
    if (keys.length === 1 && keys[0] === 'Err' && typeof value === 'string') return { Err: value };
  }
  throw new Error(`Not a command result: ${JSON.stringify(json)}`);
}

export function is_ok(result: MyResult): result is { Ok: null } {
  return 'Ok' in result;
}

/** The debug text the pages log: `Ok(())` or `Err("text")` with the text escaped. */
export function my_result_debug(result: MyResult): string {
  return is_ok(result) ? 'Ok(())' : `Err(${debug_string(result.Err)})`;
}

function debug_string(text: string): string {
  const escaped = text.replace(/[\\"\n\r\t\0]/g, (c) => {
    switch (c) {
      case '\n': return '\\n';
      case '\r': return '\\r';
      case '\t': return '\\t';
      case '\0': return '\\0';
      default: return `\\${c}`;
    }
  });
  return `"${escaped}"`;
}

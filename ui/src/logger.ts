// Where the interface's diagnostic lines go. Console lines go to the browser console; a web
// page has no standard output, so the lines the back-end side of the design prints there are
// kept in memory (the most recent ones), where tests and a debugger can read them.

export class Logger {
  readonly stdout_lines: string[] = [];

  constructor(
    private readonly sink: Pick<Console, 'log' | 'error'> = console,
    private readonly stdout_capacity = 1000,
  ) {}

  log(line: string): void {
    this.sink.log(line);
  }

  error(line: string): void {
    this.sink.error(line);
  }

  stdout(line: string): void {
    this.stdout_lines.push(line);
    if (this.stdout_lines.length > this.stdout_capacity) this.stdout_lines.shift();
  }
}

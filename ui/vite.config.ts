import { defineConfig } from 'vite';
import solid from 'vite-plugin-solid';
import tailwindcss from '@tailwindcss/vite';

// The built files are embedded in the program and served by it (desktop window and
// `corvane serve`), so every asset path is relative and the output is a flat dist/.
export default defineConfig({
  base: './',
  plugins: [solid(), tailwindcss()],
  build: { outDir: 'dist', target: 'es2022', assetsInlineLimit: 0 },
});

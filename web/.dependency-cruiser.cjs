// The web client's folders form layers: a folder never reaches, through any
// chain of imports, back into itself.
/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "no-folder-cycle",
      comment: "Two feature folders that import each other, directly or round about.",
      severity: "error",
      scope: "folder",
      from: {},
      to: { circular: true },
    },
  ],
  options: {
    tsConfig: { fileName: "tsconfig.json" },
    doNotFollow: { path: "node_modules" },
    exclude: { path: "^\\.\\./shell/" },
    tsPreCompilationDeps: true,
  },
};

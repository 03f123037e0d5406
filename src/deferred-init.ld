/* yaml-cpp's static initialisers (its token names, twenty strings in each of six units), taken
   out of .init_array so that the loader does not run them: the hook never reads YAML and would
   build them on every tool call. main() runs them, between these two symbols, before any other
   command; nothing reads YAML before main. */
SECTIONS
{
  .tolvin_deferred_init :
  {
    PROVIDE_HIDDEN(__tolvin_deferred_init_start = .);
    KEEP(*libyaml-cpp.a:*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*libyaml-cpp.a:*(.init_array .ctors))
    PROVIDE_HIDDEN(__tolvin_deferred_init_end = .);
  }
}
INSERT BEFORE .init_array;

"""Stand-in host daemon: server plumbing, router and route modules."""
